#include "platform/descriptor.h"

namespace olvex::platform {

int Descriptor::numberOfItems() const {
    const List* list = items();
    return list ? static_cast<int>(list->size()) : 0;
}

std::optional<Descriptor> Descriptor::descriptorAtIndex(int index) const {
    const List* list = items();
    if (!list || index < 1 || static_cast<size_t>(index) > list->size()) return std::nullopt;
    return (*list)[static_cast<size_t>(index - 1)];
}

std::optional<std::string> Descriptor::stringValue() const {
    if (const auto* text = std::get_if<std::string>(&value_)) return *text;
    if (const auto* number = std::get_if<int64_t>(&value_)) return std::to_string(*number);
    return std::nullopt;
}

std::optional<double> Descriptor::dateValue() const {
    if (const auto* date = std::get_if<Date>(&value_)) return date->secondsSinceReference;
    return std::nullopt;
}

void Descriptor::append(Descriptor item) {
    if (!isList()) value_ = List{};
    std::get<List>(value_).push_back(std::move(item));
}

bool Descriptor::operator==(const Descriptor& other) const {
    return value_ == other.value_;
}

}  // namespace olvex::platform
