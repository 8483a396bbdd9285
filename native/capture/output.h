#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace olvex::capture {

// The program's two output streams. Every line and every PCM block goes to the system in one
// write as soon as it is made, so a reader on a pipe sees it at once.
class Output {
  public:
    explicit Output(int outFd = 1, int errFd = 2) : out_(outFd), err_(errFd) {}

    // Text followed by one line feed, on standard output.
    void line(std::string_view text) const;
    // Text followed by one line feed, on standard error.
    void error(std::string_view text) const;
    // A compact JSON object and a line feed, on standard output. Ill-formed UTF-8 in a text
    // becomes U+FFFD; an object that cannot be written at all writes nothing.
    void json(const nlohmann::json& object) const;
    // Raw bytes on standard output.
    void bytes(std::string_view data) const;

  private:
    int out_, err_;
};

}  // namespace olvex::capture
