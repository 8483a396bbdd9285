#include "platform/linux/phone_matcher.h"

#include <langinfo.h>
#include <locale.h>
#include <phonenumbers/logger.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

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

std::string defaultPhoneRegion() {
    // A locale object of its own: the process's locale (and so its number output) stays "C".
    locale_t locale = newlocale(LC_ADDRESS_MASK, "", static_cast<locale_t>(0));
    std::string region;
    if (locale != static_cast<locale_t>(0)) {
        const char* code = nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB2, locale);
        if (code && code[0] && code[1] && !code[2]) region = code;
        freelocale(locale);
    }
    return region.empty() ? "US" : region;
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
