#pragma once

#include <string>

namespace olvex {

// The program's only error value: every expected problem is thrown as one.
// `code` is a lower-case word a program can test; `message` is whole sentences for a person.
struct Failure {
    std::string code;
    std::string message;
};

inline Failure usageFailure(std::string message) {
    return Failure{"usage", std::move(message)};
}

}  // namespace olvex
