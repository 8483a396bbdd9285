#include "cli/doctor.h"

#include "frame/record.h"

namespace olvex {

Json doctorDocument(const platform::ProfileReport& report) {
    Json problems = Json::array();
    for (const auto& p : report.problems) {
        Json record = {{"problem", p.problem}, {"path", p.path}, {"reason", p.reason}};
        put(record, "uid", std::optional(p.uid));
        if (!p.files.empty()) record["files"] = p.files;
        problems.push_back(std::move(record));
    }
    Json shared = Json::array();
    for (const auto& s : report.sharedNames)
        shared.push_back({{"kind", s.kind}, {"name", s.name}, {"ids", s.ids}});
    Json caches = Json::array();
    for (const auto& c : report.caches) {
        Json record = {{"path", c.path}, {"state", c.state}};
        if (c.folders) record["folders"] = *c.folders;
        if (c.files) record["files"] = *c.files;
        caches.push_back(std::move(record));
    }
    Json zones = {{"source", report.zoneSource}};
    put(zones, report.zoneSource == "system" ? "folder" : "version",
        std::optional(report.zoneWhere));
    return Json{{"ok", report.problems.empty()},
                {"problems", std::move(problems)},
                {"shared_names", std::move(shared)},
                {"time_zones", std::move(zones)},
                {"summary_caches", std::move(caches)}};
}

}  // namespace olvex
