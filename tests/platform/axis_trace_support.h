// What the axis examples' tests share: kvhost run with an axis trace, the
// trace read back row by row, and motion through phases of constant jerk,
// the closed form the traces are held against.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace axis_trace_support {

struct TraceRow {
    double t;
    double p, v, a;
    double actual;
    std::string state;
};

// Motion through phases of constant jerk {duration, jerk} from a velocity
// at zero acceleration.
struct JerkPhases {
    double v0;
    std::vector<std::array<double, 2>> phases;

    struct State {
        double p, v, a;
    };
    State At(double t) const {
        State s{0, v0, 0};
        for (const auto& ph : phases) {
            const double h = std::fmin(std::fmax(t, 0.0), ph[0]);
            s.p += s.v * h + s.a * h * h / 2 + ph[1] * h * h * h / 6;
            s.v += s.a * h + ph[1] * h * h / 2;
            s.a += ph[1] * h;
            t -= ph[0];
        }
        return s;
    }
    double Duration() const {
        double d = 0;
        for (const auto& ph : phases) d += ph[0];
        return d;
    }
};

// The time-optimal stop from velocity v at zero acceleration: three phases.
inline JerkPhases Braking(double v, double d, double j) { return {v, {{d / j, -j}, {v / d - d / j, 0}, {d / j, j}}}; }

// kvhost with `args`; its output, then "exit status N".
inline std::string RunKvhost(const std::string& args) {
    std::string out;
    FILE* pipe = popen((std::string(KV_TEST_KVHOST) + " " + args).c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    out += "\nexit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "\n";
    return out;
}

inline std::vector<TraceRow> ReadTrace(const std::string& path, std::string& header) {
    std::vector<TraceRow> rows;
    std::ifstream file(path);
    std::getline(file, header);
    std::string line;
    while (std::getline(file, line)) {
        std::stringstream s(line);
        std::string f[7];
        for (auto& field : f) std::getline(s, field, ',');
        rows.push_back({std::stod(f[0]), std::stod(f[2]), std::stod(f[3]), std::stod(f[4]), std::stod(f[5]), f[6]});
    }
    return rows;
}

}  // namespace axis_trace_support
