// One search of the address book in a process of its own, so that a test can measure what it
// costs: vcard_search_probe <profile root> <name|email|phone> <query> [<most> [settled]] prints
// how many contacts were found and the most memory the process held (VmHWM, in kB; unlike the
// rusage of a spawned child, it never counts the parent's memory). With "settled", every file
// counts as changed long ago, so that the search keeps its summaries as it would for old files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/address_book/vcard_contact_store.h"

int main(int argc, char** argv) {
    using namespace olvex::platform;
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr,
                     "usage: vcard_search_probe <profile root> <name|email|phone> <query> "
                     "[<most> [settled]]\n");
        return 64;
    }
    const std::string kind = argv[2];
    const auto predicate = kind == "phone"   ? ContactPredicateKind::matchingPhoneNumber
                           : kind == "email" ? ContactPredicateKind::matchingEmailAddress
                                             : ContactPredicateKind::matchingName;
    const size_t most = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : SIZE_MAX;
    SummaryCache::WallClock clock;
    if (argc > 5 && std::strcmp(argv[5], "settled") == 0) {
        clock = [] { return INT64_MAX / 2; };
    }
    VCardContactStore store(argv[1], clock);
    auto found = store.unifiedContactsMatching(
        {predicate, argv[3]},
        {ContactKey::fullNameFormatter, ContactKey::identifier, ContactKey::organizationName,
         ContactKey::emailAddresses, ContactKey::phoneNumbers},
        most);
    long peak = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atol(line + 6);
        }
        std::fclose(status);
    }
    std::printf("%zu %ld\n", found.size(), peak);
    return 0;
}
