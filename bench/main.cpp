#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench.h"
#include "frame/module.h"

namespace bench {

namespace {
struct Group {
    int order;
    const char* name;
    BenchFn fn;
};
std::vector<Group>& Groups() {
    static std::vector<Group> groups;
    return groups;
}
} // namespace

void Results::Add(const std::string& key, double value, const std::string& unit) {
    values_.emplace_back(key, value);
    std::printf("  %-32s %14.3f %s\n", key.c_str(), value, unit.c_str());
    std::fflush(stdout);
}

Registrar::Registrar(int order, const char* name, BenchFn fn) {
    Groups().push_back(Group{order, name, std::move(fn)});
}

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

} // namespace bench

int main(int argc, char** argv) {
    const char* jsonPath = nullptr;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            jsonPath = argv[++i];
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: velkaron_bench [--json FILE] [--only GROUP]\n");
            return 2;
        }
    }
    // The benchmark links the library's code directly and calls its
    // internals, so it sets the module up as the DLL's load would.
    velkaron::ModuleAttach(GetModuleHandleA(nullptr));

    auto& groups = bench::Groups();
    std::sort(groups.begin(), groups.end(),
              [](const bench::Group& a, const bench::Group& b) { return a.order < b.order; });
    bench::Results results;
    for (auto& g : groups) {
        if (only && std::strcmp(only, g.name) != 0) continue;
        std::printf("%s\n", g.name);
        g.fn(results);
    }
    if (jsonPath) {
        FILE* f = std::fopen(jsonPath, "w");
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", jsonPath);
            return 1;
        }
        std::fprintf(f, "{\n");
        const auto& all = results.All();
        for (size_t i = 0; i < all.size(); ++i)
            std::fprintf(f, "  \"%s\": %.6g%s\n", all[i].first.c_str(), all[i].second,
                         i + 1 < all.size() ? "," : "");
        std::fprintf(f, "}\n");
        std::fclose(f);
    }
    return 0;
}
