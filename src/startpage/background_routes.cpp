/*
 * Serves the start-page background: its settings, and the uploaded image that can back them. Each
 * handler holds the appearance store's lock around its whole read or read-modify-write. Changing
 * handlers pass the outcome to finish_start_page_change with the start-page sender only after the
 * lock is released. The settings live in background.json and the image in a single file beside it.
 * An upload keeps the old image under a .prev name until the new settings are saved, so the bytes
 * and the settings that describe them change together. Only PNG, JPEG and WebP are stored or
 * served.
 */
#include "src/startpage/background_routes.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "src/fetch/icon_hash.hpp"
#include "src/fetch/image_sniff.hpp"
#include "src/http/body_decoding.hpp"
#include "src/http/handler.hpp"
#include "src/http/json_reply.hpp"
#include "src/platform/file_writes.hpp"
#include "src/platform/text_file.hpp"
#include "src/startpage/appearance_record.hpp"
#include "src/startpage/appearance_store.hpp"
#include "src/startpage/builtin_skins.hpp"
#include "src/startpage/look_bodies.hpp"
#include "src/startpage/pack_id.hpp"
#include "src/startpage/skin_library.hpp"
#include "src/startpage/start_page_notices.hpp"

namespace karvo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBackgroundPath = "/api/projections/start-page/background";
constexpr std::string_view kImagePath = "/api/projections/start-page/background/image";
// The image URL ends in a version taken from the image hash, so a different image gives a
// different URL.
constexpr std::string_view kImageQuery = "/api/projections/start-page/background/image?v=";
constexpr std::string_view kTooLarge = "背景图片不能超过 8 MB";
constexpr std::string_view kNotAnImage = "只接受 PNG、JPEG 和 WebP";

using SaveOutcome = std::expected<StartPageChange, std::string>;

bool is_served_image_type(std::string_view mime) {
    return mime == "image/png" || mime == "image/jpeg" || mime == "image/webp";
}

JsonValue optional_number(const std::optional<std::uint32_t>& value) {
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

JsonValue image_json(const Image& image) {
    JsonValue object = JsonValue::object();
    // The first 16 characters of the hash form the version; a shorter hash is used whole, since
    // substr stops at the end.
    object["url"] = std::string(kImageQuery) + image.hash.substr(0, 16);
    object["mime"] = image.mime;
    object["width"] = optional_number(image.width);
    object["height"] = optional_number(image.height);
    return object;
}

JsonValue pattern_json(const fs::path& patterns, const core::PatternDef& pattern) {
    JsonValue item = JsonValue::object();
    item["id"] = pattern.id;
    item["name"] = JsonValue::object();
    for (const auto& [language, text] : pattern.name) item["name"][language] = text;
    // A pattern without its own grain reports 1.0. "dark" tells whether an <id>.dark.svg file sits
    // beside it in the patterns folder.
    item["grain"] = pattern.grain.value_or(1.0);
    item["dark"] = is_regular_file_at(patterns / (pattern.id + ".dark.svg"));
    return item;
}

SaveOutcome check_and_save(AppearanceStore& store, const BackgroundBody& body) {
    // The body is checked before anything is loaded: a known kind, a valid pack id as pattern, and
    // a strength within 30–200, so 25 or 201 is refused.
    if (body.kind != "none" && body.kind != "karvo" && body.kind != "image") {
        return std::unexpected("背景类型无效");
    }
    if (!validate_pack_id(body.pattern)) return std::unexpected("图案无效");
    if (body.strength < kMinBackgroundStrength || body.strength > kMaxBackgroundStrength) {
        return std::unexpected("强度应在 " + std::to_string(kMinBackgroundStrength) + "–" +
                               std::to_string(kMaxBackgroundStrength) + " 之间");
    }
    BackgroundSettings settings = load_background(store);
    // Kind "image" is accepted only when an image is already stored; this route never changes the
    // image itself.
    if (body.kind == "image" && !settings.image) return std::unexpected("还没有上传背景图片");
    // Only kind, pattern and strength come from the body. The stored image is kept, and
    // save_background assigns the new revision.
    settings.kind = body.kind;
    settings.pattern = body.pattern;
    settings.strength = body.strength;
    return save_background(store, std::move(settings));
}

Response put_background(const AppState& state, const Request& request) {
    auto body = decode_json_body<BackgroundBody>(request, read_background_body);
    if (!body) return std::move(body.error());
    SaveOutcome outcome;
    {
        std::scoped_lock lock(state.appearance_store->lock);
        outcome = check_and_save(state.appearance_store->value, *body);
    }
    return finish_start_page_change(outcome, state.start_page_tx);
}

Response get_background_image(AppearanceStore& store) {
    const BackgroundSettings settings = load_background(store);
    // Only the three types an upload can store are sent; a hand-edited type is not.
    if (!settings.image || !is_served_image_type(settings.image->mime)) return empty_reply(404);
    auto bytes = read_file_bytes(background_image_path(store));
    if (!bytes) return empty_reply(404);
    Response response;
    response.status = 200;
    response.body = std::move(*bytes);
    response.set_header("content-type", settings.image->mime);
    // These headers stop the browser from sniffing another type and from loading the image
    // cross-origin. They keep it from running as a document and make it revalidate on each use.
    response.set_header("x-content-type-options", "nosniff");
    response.set_header("cross-origin-resource-policy", "same-origin");
    response.set_header("cache-control", "no-cache");
    response.set_header("content-security-policy", "default-src 'none'; sandbox");
    return response;
}

SaveOutcome delete_background_image(AppearanceStore& store) {
    BackgroundSettings settings = load_background(store);
    if (!settings.image) return std::unexpected("没有背景图片");
    // A file that is already gone does not stop the delete; the settings still lose their image.
    std::error_code ignored;
    fs::remove(background_image_path(store), ignored);
    settings.image.reset();
    // A background showing the image falls back to "none", matching the repair load_background
    // applies to an image kind without an image.
    if (settings.kind == "image") settings.kind = "none";
    return save_background(store, std::move(settings));
}

// Keeps the current image under a second name until the new settings are saved.
class PreviousImage {
  public:
    // The kept path is the image path with ".prev" appended, e.g. background/image.prev.
    explicit PreviousImage(fs::path image) : image_(std::move(image)) {
        kept_ = image_;
        kept_ += ".prev";
    }

    std::expected<void, std::string> keep() {
        std::error_code error;
        // A stale .prev left by an earlier run is removed first. When there is no current image,
        // nothing is kept, and restore will just delete the new file.
        fs::remove(kept_, error);
        if (!is_regular_file_at(image_)) return {};
        // A hard link keeps the old bytes without copying them; where linking fails, a copy is
        // made instead, and only a failed copy is an error.
        fs::create_hard_link(image_, kept_, error);
        if (error) {
            error.clear();
            fs::copy_file(image_, kept_, fs::copy_options::overwrite_existing, error);
        }
        if (error) return std::unexpected(io_error_text(error));
        kept_exists_ = true;
        return {};
    }

    // Puts the old image back under its own name, or removes the new one when none was kept, so
    // the files match the unchanged settings.
    void restore() {
        std::error_code ignored;
        if (kept_exists_) {
            fs::rename(kept_, image_, ignored);
        } else {
            fs::remove(image_, ignored);
        }
        kept_exists_ = false;
    }

    // Used once the new settings are saved, or after a failed write that left the old image where
    // it was.
    void drop() {
        std::error_code ignored;
        if (kept_exists_) fs::remove(kept_, ignored);
        kept_exists_ = false;
    }

  private:
    fs::path image_;
    fs::path kept_;
    bool kept_exists_ = false;
};

}  // namespace

JsonValue background_json(AppearanceStore& store) {
    const BackgroundSettings settings = load_background(store);
    JsonValue body = JsonValue::object();
    body["revision"] = settings.revision;
    body["kind"] = settings.kind;
    body["pattern"] = settings.pattern;
    body["strength"] = settings.strength;
    body["image"] = settings.image ? image_json(*settings.image) : JsonValue(nullptr);
    // The answer carries the allowed strength range and the upload byte limit along with the
    // stored values.
    body["strength_range"] = JsonValue::array({kMinBackgroundStrength, kMaxBackgroundStrength});
    body["image_limit"] = kBackgroundByteLimit;
    // Patterns come from the active skin, which is either the chosen one or the built-in default
    // when it does not load. Their images sit in a patterns folder beside that skin's theme.json.
    auto skin = load_skin(store, load_appearance_row(store).skin_id);
    const SkinFile active = skin ? std::move(*skin) : default_builtin_skin();
    const fs::path patterns = skin_file_path(store, active.id).parent_path() / "patterns";
    body["patterns"] = JsonValue::array();
    for (const auto& pattern : active.patterns) {
        body["patterns"].push_back(pattern_json(patterns, pattern));
    }
    body["skin_id"] = active.id;
    return body;
}

SaveOutcome store_background_image(AppearanceStore& store, std::string_view bytes) {
    // The size is checked before sniffing, so an oversized upload is refused at once; sniff_image
    // is given the same limit.
    if (bytes.size() > kBackgroundByteLimit) return std::unexpected(std::string(kTooLarge));
    const auto sniffed = sniff_image(bytes, kBackgroundByteLimit);
    if (!sniffed) {
        if (sniffed.error() == SniffError::Empty) return std::unexpected("图片是空的");
        if (sniffed.error() == SniffError::TooLarge) {
            return std::unexpected(std::string(kTooLarge));
        }
        return std::unexpected(std::string(kNotAnImage));
    }
    // Sniffing may recognise types that are never served, so those are refused here as well.
    if (!is_served_image_type(sniffed->mime)) return std::unexpected(std::string(kNotAnImage));

    PreviousImage previous(background_image_path(store));
    // The old image is kept before replace_file touches it; if keeping fails, nothing on disk has
    // changed yet.
    if (auto kept = previous.keep(); !kept) return std::unexpected(std::move(kept.error()));
    if (auto written = replace_file(background_image_path(store), bytes, AtomicWrite{}); !written) {
        // A failed write leaves the old image in place, so the kept copy is only dropped, not
        // restored.
        previous.drop();
        return std::unexpected(std::move(written.error()));
    }
    BackgroundSettings settings = load_background(store);
    settings.kind = "image";
    // The settings are reloaded after the file is written, and the hash of these bytes becomes the
    // image's URL version.
    settings.image =
        Image{std::string(sniffed->mime), icon_hash(bytes), sniffed->width, sniffed->height};
    auto saved = save_background(store, std::move(settings));
    // Only a saved settings file makes the new image final; otherwise the old image returns, so
    // the stored settings keep describing it.
    if (saved) {
        previous.drop();
    } else {
        previous.restore();
    }
    return saved;
}

// Each handler captures the state by copy and answers at once through answer_now. The middle value
// is true only for the two PUT routes.
void add_background_routes(HandlerMap& handlers, const AppState& state) {
    const std::string settings_path(kBackgroundPath);
    const std::string image_path(kImagePath);
    handlers[{"GET", settings_path}] = {
        [state](Request&) {
            std::scoped_lock lock(state.appearance_store->lock);
            // Even the plain GET takes the lock, because it reads the settings file, the
            // appearance row and the skin together.
            return answer_now(json_reply(200, background_json(state.appearance_store->value)));
        },
        false, std::nullopt};
    handlers[{"PUT", settings_path}] = {
        [state](Request& request) { return answer_now(put_background(state, request)); }, true,
        std::nullopt};
    handlers[{"GET", image_path}] = {
        [state](Request&) {
            std::scoped_lock lock(state.appearance_store->lock);
            return answer_now(get_background_image(state.appearance_store->value));
        },
        false, std::nullopt};
    handlers[{"PUT", image_path}] = {
        [state](Request& request) {
            SaveOutcome outcome;
            {
                std::scoped_lock lock(state.appearance_store->lock);
                outcome = store_background_image(state.appearance_store->value, request.body);
            }
            return answer_now(finish_start_page_change(outcome, state.start_page_tx));
        },
        true, std::nullopt};
    handlers[{"DELETE", image_path}] = {
        [state](Request&) {
            SaveOutcome outcome;
            {
                std::scoped_lock lock(state.appearance_store->lock);
                outcome = delete_background_image(state.appearance_store->value);
            }
            return answer_now(finish_start_page_change(outcome, state.start_page_tx));
        },
        false, std::nullopt};
}

}  // namespace karvo
