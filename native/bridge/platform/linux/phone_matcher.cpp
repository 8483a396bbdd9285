#include "platform/linux/phone_matcher.h"

#include <phonenumbers/logger.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <cctype>
#include <cstdlib>
#include <optional>

#include "frame/numeric_characters.h"

namespace olvex::platform {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

PhoneNumberUtil& phoneUtil() {
    static PhoneNumberUtil* util = [] {
        PhoneNumberUtil* instance = PhoneNumberUtil::GetInstance();
        // The library must never write to our output streams.
        instance->SetLogger(new i18n::phonenumbers::NullLogger());
        return instance;
    }();
    return *util;
}

std::optional<PhoneNumber> parse(const std::string& text, const std::string& region) {
    PhoneNumber number;
    if (phoneUtil().Parse(text, region, &number) != PhoneNumberUtil::NO_PARSING_ERROR)
        return std::nullopt;
    return number;
}

}  // namespace

std::string territoryOfLocale(std::string_view name) {
    const size_t underscore = name.find('_');
    if (underscore == std::string_view::npos) return "";
    std::string_view territory = name.substr(underscore + 1);
    territory = territory.substr(0, territory.find_first_of(".@"));
    if (territory.size() != 2 || !std::isalpha(static_cast<unsigned char>(territory[0])) ||
        !std::isalpha(static_cast<unsigned char>(territory[1]))) {
        return "";
    }
    std::string code(territory);
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return code;
}

std::string defaultPhoneRegion() {
    // Read from the name, as the C library picks the locale of a category, without loading
    // locale data: the region is the user's choice even where that locale is not installed.
    for (const char* variable : {"LC_ALL", "LC_ADDRESS", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        const std::string territory = territoryOfLocale(value);
        return territory.empty() ? "US" : territory;
    }
    return "US";
}

struct PhoneMatcher::Parsed {
    std::string region;
    std::string digits;
    std::optional<PhoneNumber> number;
};

PhoneMatcher::PhoneMatcher(const std::string& query, const std::string& region)
    : query_(std::make_unique<Parsed>(
          Parsed{region, numericCharacters(query), parse(query, region)})) {}

PhoneMatcher::~PhoneMatcher() = default;

bool PhoneMatcher::matches(const std::string& stored) const {
    const std::optional<PhoneNumber> number =
        query_->number ? parse(stored, query_->region) : std::nullopt;
    if (!query_->number || !number) {
        return !query_->digits.empty() && numericCharacters(stored) == query_->digits;
    }
    switch (phoneUtil().IsNumberMatch(*query_->number, *number)) {
        case PhoneNumberUtil::EXACT_MATCH:
        case PhoneNumberUtil::NSN_MATCH:
        case PhoneNumberUtil::SHORT_NSN_MATCH:
            return true;
        default:
            return false;
    }
}

}  // namespace olvex::platform
