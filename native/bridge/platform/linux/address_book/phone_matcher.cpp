#include "platform/linux/address_book/phone_matcher.h"

#include <phonenumbers/logger.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "frame/text.h"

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

std::string localePhoneRegion() {
    // Read from the name, as the C library picks the locale of a category, without loading
    // locale data: the region is the user's choice even where that locale is not installed.
    for (const char* variable : {"LC_ALL", "LC_ADDRESS", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return territoryOfLocale(value);
    }
    return "";
}

std::string defaultPhoneRegion() {
    std::string region = localePhoneRegion();
    return region.empty() ? "US" : region;
}

namespace {

// Whether the text is only ASCII digits, spaces and the punctuation of a plain number: no
// letters (vanity numbers, "ext."), no other digits, nothing that starts an extension.
bool isPlainNumber(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '(' || c == ')' ||
               c == '.' || c == '/';
    });
}

std::string asciiDigits(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

// The region of a number written with its country code ("+49 30 ..."), or empty.
std::string regionOfInternationalNumber(const std::string& text) {
    const std::optional<PhoneNumber> number = parse(text, "ZZ");
    if (!number) return "";
    std::string region;
    phoneUtil().GetRegionCodeForCountryCode(number->country_code(), &region);
    return region == "ZZ" ? "" : region;
}

bool isCountryCode(const std::string& code) {
    return code.size() == 2 && std::isalpha(static_cast<unsigned char>(code[0])) &&
           std::isalpha(static_cast<unsigned char>(code[1]));
}

}  // namespace

std::string phoneRegionOfCard(const std::vector<std::string_view>& numbers,
                              const std::vector<std::string_view>& countryCodes) {
    for (std::string_view phone : numbers) {
        std::string region = regionOfInternationalNumber(std::string(phone));
        if (!region.empty()) return region;
    }
    for (std::string_view country : countryCodes) {
        std::string code(country);
        if (!isCountryCode(code)) continue;
        for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (phoneUtil().GetCountryCodeForRegion(code) != 0) return code;  // a region it knows
    }
    return "";
}

std::string phoneRegionOfContact(const Contact& contact) {
    std::vector<std::string_view> numbers, countries;
    for (const auto& phone : contact.phoneNumbers) numbers.push_back(phone.value);
    for (const auto& address : contact.postalAddresses)
        countries.push_back(address.value.isoCountryCode);
    return phoneRegionOfCard(numbers, countries);
}

struct PhoneMatcher::Parsed {
    std::string text;
    std::string region;  // the locale's; empty when it names none
    std::string digits;
    // The query read in `region` (in the US when that is empty), and in the other regions
    // asked for since.
    std::map<std::string, std::optional<PhoneNumber>> readIn;
    // The query's own country when it is written with its country code, and its national
    // number read there.
    std::string ownRegion;
    std::string national, trunkPrefix;
    // The last digits of the query's national number: a plain stored number whose digits do
    // not hold them cannot be the same number, and is not parsed at all.
    std::string tail;

    // Guards readIn: matchers serve several reader threads at once.
    std::shared_ptr<std::mutex> reading = std::make_shared<std::mutex>();

    const std::optional<PhoneNumber>& in(const std::string& where) {
        std::lock_guard lock(*reading);
        auto found = readIn.find(where);
        if (found == readIn.end()) found = readIn.emplace(where, parse(text, where)).first;
        return found->second;
    }
};

PhoneMatcher::PhoneMatcher(const std::string& query, const std::string& region)
    : query_(std::make_unique<Parsed>(Parsed{query,
                                             region,
                                             numericCharacters(query),
                                             {},
                                             regionOfInternationalNumber(query),
                                             {},
                                             {},
                                             {}})) {
    if (!query_->ownRegion.empty()) {
        const auto& own = query_->in(query_->ownRegion);
        if (own && !own->has_extension()) {
            phoneUtil().GetNationalSignificantNumber(*own, &query_->national);
            phoneUtil().GetNddPrefixForRegion(query_->ownRegion, /*strip_non_digits=*/true,
                                              &query_->trunkPrefix);
        }
    }
    const auto& number = query_->in(region.empty() ? "US" : region);
    if (number && !number->has_extension()) {
        std::string national;
        phoneUtil().GetNationalSignificantNumber(*number, &national);
        query_->tail = national.substr(national.size() - std::min<size_t>(national.size(), 3));
    }
}

PhoneMatcher::~PhoneMatcher() = default;

bool PhoneMatcher::mayMatch(std::string_view stored) const {
    if (query_->tail.empty() || !isPlainNumber(stored)) return true;
    const std::string digits = asciiDigits(stored);
    return digits.size() < query_->tail.size() || digits.find(query_->tail) != std::string::npos;
}

bool PhoneMatcher::matches(const std::string& stored, const std::string& cardRegion) const {
    if (!mayMatch(stored)) return false;
    std::string region = query_->region;
    std::string storedOwn;
    bool guessed = false;
    if (region.empty()) {
        storedOwn = regionOfInternationalNumber(stored);
        region = !storedOwn.empty()    ? storedOwn
                 : !cardRegion.empty() ? cardRegion
                                       : query_->ownRegion;
        guessed = !region.empty();
        if (!guessed) region = "US";  // nothing says otherwise: read as it always was
    }
    const std::optional<PhoneNumber>& query = query_->in(region);
    const std::optional<PhoneNumber> number = query ? parse(stored, region) : std::nullopt;
    if (!query || !number) {
        return !query_->digits.empty() && numericCharacters(stored) == query_->digits;
    }
    switch (phoneUtil().IsNumberMatch(*query, *number)) {
        case PhoneNumberUtil::SHORT_NSN_MATCH:
            return true;  // a local number: its digits end the other's, in the same country
        case PhoneNumberUtil::EXACT_MATCH:
        case PhoneNumberUtil::NSN_MATCH:
            // A national number read in a guessed region must be a number of that region, unless
            // it is read in the query's own country and its digits are the query's national
            // number: then it is that number, whatever the metadata knows of it.
            if (!guessed || (storedOwn.empty() && region == query_->ownRegion &&
                             isQueryNationalNumber(stored))) {
                return true;
            }
            return (!query_->ownRegion.empty() || phoneUtil().IsValidNumber(*query)) &&
                   (!storedOwn.empty() || phoneUtil().IsValidNumber(*number));
        default:
            return false;
    }
}

bool PhoneMatcher::isQueryNationalNumber(const std::string& stored) const {
    const std::string& national = query_->national;
    if (national.empty()) return false;
    std::string digits = stored;
    phoneUtil().NormalizeDigitsOnly(&digits);  // any script's digits, nothing else
    // The national number as dialled at home: alone, or after the country's trunk prefix.
    return digits == national ||
           (!query_->trunkPrefix.empty() && digits == query_->trunkPrefix + national);
}

bool PhoneMatcher::matchesAnyNumberOf(const Contact& contact) const {
    std::vector<std::string_view> numbers;
    for (const auto& phone : contact.phoneNumbers) numbers.push_back(phone.value);
    return matchesAnyOf(numbers, [&] { return phoneRegionOfContact(contact); });
}

bool PhoneMatcher::matchesAnyOf(const std::vector<std::string_view>& numbers,
                                const std::function<std::string()>& cardRegion) const {
    // The card's region is only needed for national numbers where the locale names no region,
    // and is worked out once the first number passes the cheap test.
    std::optional<std::string> region;
    for (std::string_view phone : numbers) {
        if (!mayMatch(phone)) continue;
        if (!region) region = query_->region.empty() ? cardRegion() : "";
        if (matches(std::string(phone), *region)) return true;
    }
    return false;
}

}  // namespace olvex::platform
