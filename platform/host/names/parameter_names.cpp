#include "host/names/parameter_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

std::string After(const std::string& text, const char* mark) {
    const size_t at = text.rfind(mark);
    return at == std::string::npos ? text : text.substr(at + std::char_traits<char>::length(mark));
}

// Levenshtein distance, case folded: "innerarmlength" is one edit from nothing.
size_t Distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A class id with or without its braces, as the table holds it.
std::string_view Unbraced(std::string_view id) {
    if (id.size() > 2 && id.front() == '{' && id.back() == '}') return id.substr(1, id.size() - 2);
    return id;
}

}  // namespace

std::vector<const NamedClass*> NamedClasses() {
    std::vector<const NamedClass*> all;
    for (auto family : {SerialNamedClasses(), ParallelNamedClasses(), FrameNamedClasses(), HostNamedClasses()})
        for (const NamedClass& c : family) all.push_back(&c);
    return all;
}

const NamedClass* FindNamedClass(std::string_view written, bool byId) {
    for (const NamedClass* c : NamedClasses()) {
        const std::string full = c->factoryName;
        if (byId ? Unbraced(written) == c->classId : (written == full || written == After(full, "::"))) return c;
    }
    return nullptr;
}

std::vector<const NamedClass*> DescribeMatches(std::string_view written) {
    std::vector<const NamedClass*> found;
    for (const NamedClass* c : NamedClasses()) {
        const std::string full = c->factoryName;
        if (written == full || written == After(full, "::") || written == After(full, "!") ||
            written == NamedClassShortName(*c) || Unbraced(written) == c->classId)
            found.push_back(c);
    }
    return found;
}

const NamedParameter* FindNamedParameter(const NamedClass& c, std::string_view name) {
    for (const NamedParameter& p : c.parameters)
        if (name == p.name) return &p;
    return nullptr;
}

const NamedParameter* FindNamedParameter(const NamedClass& c, uint32_t pid) {
    for (const NamedParameter& p : c.parameters)
        if (p.pid == pid) return &p;
    return nullptr;
}

std::vector<std::string> NearestParameterNames(const NamedClass& c, std::string_view name, size_t count) {
    std::vector<std::pair<size_t, std::string>> ranked;
    for (const NamedParameter& p : c.parameters) ranked.emplace_back(Distance(name, p.name), p.name);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (const auto& r : ranked) {
        if (names.size() == count) break;
        names.push_back(r.second);
    }
    return names;
}

std::string NamedClassShortName(const NamedClass& c) { return After(After(c.factoryName, "!"), "::"); }

std::vector<std::string> ChartCoordinateNames(uint32_t chartType) {
    struct Chart {
        uint32_t type;
        std::vector<std::string> names;
    };
    static const Chart kCharts[] = {
        {512, {"X", "Y"}},
        {515, {"Z", "C"}},
        {768, {"X", "Y", "Z"}},
        {769, {"Z", "B", "A"}},
        {770, {"X", "Y", "C"}},
        {1024, {"X", "Y", "Z", "C"}},
        {1025, {"X", "Y", "Z", "A"}},
        {1541, {"X", "Y", "Z", "C", "B", "A"}},
    };
    for (const Chart& c : kCharts)
        if (c.type == chartType) return c.names;
    return {};
}

bool DescribeNamedClass(std::string_view written, std::string& text) {
    const std::vector<const NamedClass*> found = DescribeMatches(written);
    text.clear();
    char line[256];
    for (const NamedClass* c : found) {
        const size_t n = c->parameters.size();
        std::snprintf(line, sizeof line, "%s (%s, {%s}): %zu named parameter%s\n", NamedClassShortName(*c).c_str(),
                      c->factoryName, c->classId, n, n == 1 ? "" : "s");
        text += line;
        for (const NamedParameter& p : c->parameters) {
            if (*p.defaultValue)
                std::snprintf(line, sizeof line, "  0x%08X  %-26s %-7s default %s\n", p.pid, p.name, p.type,
                              p.defaultValue);
            else
                std::snprintf(line, sizeof line, "  0x%08X  %-26s %s\n", p.pid, p.name, p.type);
            text += line;
        }
    }
    return !found.empty();
}

std::string DescribeNamedClasses() {
    const std::vector<const NamedClass*> all = NamedClasses();
    std::string text = "Classes with named parameters (" + std::to_string(all.size()) + "):\n";
    char line[256];
    for (const NamedClass* c : all) {
        std::snprintf(line, sizeof line, "  %-20s %2zu  %s\n", NamedClassShortName(*c).c_str(), c->parameters.size(),
                      c->factoryName);
        text += line;
    }
    return text;
}
