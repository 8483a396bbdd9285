#include "capture/output.h"

#include <string>

#include "support/write_all.h"

namespace olvex::capture {

void Output::line(std::string_view text) const {
    support::writeAll(out_, std::string(text) + "\n");
}

void Output::error(std::string_view text) const {
    support::writeAll(err_, std::string(text) + "\n");
}

void Output::json(const nlohmann::json& object) const {
    std::string text;
    try {
        text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
        return;
    }
    line(text);
}

void Output::bytes(std::string_view data) const {
    support::writeAll(out_, data);
}

}  // namespace olvex::capture
