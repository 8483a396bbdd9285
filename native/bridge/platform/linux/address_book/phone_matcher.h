#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/contact_store.h"

namespace olvex::platform {

// The territory of the user's locale as its name gives it (the first of LC_ALL, LC_ADDRESS and
// LANG that is set), or empty when that name gives none ("C.UTF-8", "POSIX") or none is set.
std::string localePhoneRegion();
// The region numbers and addresses are read in when they carry no country: the locale's, else US.
std::string defaultPhoneRegion();
// The territory of a locale name ("de_DE.UTF-8" gives DE), or empty when it names none.
std::string territoryOfLocale(std::string_view name);

// The region a card's own data places it in: that of its first number written with its country
// code, else the ISO country code of its first address that has one; empty when it says neither.
std::string phoneRegionOfContact(const Contact& contact);
// The same of a card's numbers and its addresses' country codes, in the card's order.
std::string phoneRegionOfCard(const std::vector<std::string_view>& numbers,
                              const std::vector<std::string_view>& countryCodes);

// Matches stored phone numbers against one query as the Contacts app does: both are parsed in
// one region, and they match when libphonenumber calls them the same number (an exact,
// national-number or short national-number match). Texts that do not parse as phone numbers
// match only a text with the same digits.
//
// The region is the locale's whenever it names one. When it names none, a number in national
// form is read where the numbers plainly belong: in the country of the stored number when that
// is written with its country code, else in the card's region, else in the query's country, and
// in the US only when nothing says otherwise; a number read in a region so guessed must be a
// valid one there, unless it is read in the query's own country and its digits are the query's
// national number (a 555 number is one whatever the metadata says). Safe for concurrent use.
class PhoneMatcher {
  public:
    // `region` is the locale's, or empty when the locale names none.
    PhoneMatcher(const std::string& query, const std::string& region);
    ~PhoneMatcher();
    PhoneMatcher(const PhoneMatcher&) = delete;
    PhoneMatcher& operator=(const PhoneMatcher&) = delete;

    // `cardRegion` is phoneRegionOfContact of the card that holds `stored`.
    bool matches(const std::string& stored, const std::string& cardRegion = "") const;
    // Whether any of the contact's numbers is the query's.
    bool matchesAnyNumberOf(const Contact& contact) const;
    // Whether any of a card's numbers is the query's; cardRegion() gives the card's region
    // (phoneRegionOfCard), asked only when a number needs it.
    bool matchesAnyOf(const std::vector<std::string_view>& numbers,
                      const std::function<std::string()>& cardRegion) const;

  private:
    // False when the stored text is a plain number without the query's last digits.
    bool mayMatch(std::string_view stored) const;
    // Whether the stored text's digits are exactly the query's national number, the query being
    // written with its country code.
    bool isQueryNationalNumber(const std::string& stored) const;

    struct Parsed;
    std::unique_ptr<Parsed> query_;
};

}  // namespace olvex::platform
