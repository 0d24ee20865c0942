/*
 * Builds one server-sent event frame: the event line, a JSON data line, and the closing blank
 * line.
 */
#include "src/http/event_frames.hpp"

namespace karvo {

std::string event_frame(std::string_view event, const JsonValue& data) {
    std::string frame = "event: ";
    frame += event;
    frame += "\ndata: ";
    frame += write_json(data);
    frame += "\n\n";
    return frame;
}

}  // namespace karvo
