#pragma once

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace karvo {

// An answer body made of bytes shared with other answers followed by bytes of its own. The
// shared part is handed to the socket as it is: a kept answer of a megabyte is not copied for
// each request that sends it.
struct SharedBody {
    struct value_type {
        std::shared_ptr<const std::string> shared;
        std::string own;
    };

    static std::uint64_t size(const value_type& body) {
        return (body.shared ? body.shared->size() : 0) + body.own.size();
    }

    class writer {
      public:
        using const_buffers_type = std::array<boost::asio::const_buffer, 2>;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body)
            : body_(body) {}

        void init(boost::system::error_code& ec) { ec = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::system::error_code& ec) {
            ec = {};
            const_buffers_type buffers{boost::asio::const_buffer{}, boost::asio::buffer(body_.own)};
            if (body_.shared) buffers[0] = boost::asio::buffer(*body_.shared);
            return {{buffers, false}};
        }

      private:
        const value_type& body_;
    };
};

}  // namespace karvo
