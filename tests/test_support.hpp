// Shared helpers of the tests: temporary working directories, small files, a
// parameter-file builder, and running the real executables or the driver in-process.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/build_config.hpp"
#include "common/myservs.hpp"
#include "engine/run.hpp"

namespace vardek::test {

namespace fs = std::filesystem;

// Makes dir the working directory for the guard's lifetime; the old one comes
// back however the scope is left (an exception or a failed assertion included).
class cwd_guard {
public:
    explicit cwd_guard(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~cwd_guard() {
        std::error_code ec;
        fs::current_path(old_, ec);
    }
    cwd_guard(const cwd_guard&) = delete;
    cwd_guard& operator=(const cwd_guard&) = delete;

private:
    fs::path old_;
};

// Runs f and expects it to throw vardek_error with this status and message.
template <class F>
void expect_vardek_error(F&& f, int status, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no vardek_error, expected status " << status << ": " << message;
    } catch (const vardek_error& e) {
        EXPECT_EQ(e.status(), status);
        EXPECT_EQ(e.message(), message);
    }
}

// A fresh, empty directory under the system's temporary directory, removed on destruction.
class temp_dir {
public:
    explicit temp_dir(const fs::path& parent = fs::temp_directory_path()) {
        std::string pattern = (parent / "vardek-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~temp_dir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Replaces the value line that follows the comment line `comment` in a parameter file.
inline void replace_value_after(std::string& text, const std::string& comment, const std::string& value) {
    const auto at = text.find(comment + "\n");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no comment line " << comment;
        return;
    }
    const auto start = at + comment.size() + 1;
    text.replace(start, text.find('\n', start) - start, value);
}

inline void write_file(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every file a run left in dir, by name (the tables' link excepted).
inline std::map<std::string, std::string> run_outputs(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "Z") files[e.path().filename().string()] = read_file(e.path());
    return files;
}

// The lines of a text, without their line ends (a last line without one counts).
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Makes the shipped reliability tables visible as Z/ in dir.
inline void link_tables(const fs::path& dir) {
    fs::create_directory_symlink(fs::path(VARDEK_SOURCE_DIR) / "examples" / "Z", dir / "Z");
}

struct run_result {
    int status = -1;
    std::string out;  // standard output of the run (with run_command: and what it redirects there)
    std::string err;  // standard error (run_exe)
};

// Runs a shell command; its standard output (and whatever it redirects there).
inline run_result run_command(const std::string& cmd) {
    run_result r;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return r;
    char buf[4096];
    size_t got = 0;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, got);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// Runs an executable with arguments in working directory cwd; its standard
// error (the end-of-run summary, sanitizer reports) apart from its output.
inline run_result run_exe(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd) {
    std::string err_file = (fs::temp_directory_path() / "vardek-stderr-XXXXXX").string();
    const int fd = mkstemp(err_file.data());
    if (fd >= 0) close(fd);
    std::string cmd = "cd '" + cwd.string() + "' && '" + exe + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    run_result r = run_command(cmd + " 2> '" + err_file + "'");
    std::ifstream in(err_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    r.err = text.str();
    std::error_code ec;
    fs::remove(err_file, ec);
    return r;
}

// Runs the driver in this process with the given build configuration, in directory cwd.
inline run_result run_in_process(const build_config& config, const fs::path& cwd, const std::string& param_file) {
    const cwd_guard in_dir(cwd);
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    const char* argv[] = {"vardek", "--quiet", param_file.c_str()};
    run_result r;
    r.status = run_main(3, argv, config);
    std::fflush(stdout);
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// A parameter file; fields default to a tiny fast run (N = 8, K = 4, type 1).
struct param_file {
    std::string oname = "./";
    int time_check = 1000;
    int K = 4;
    int N = 8;
    std::string bhatta_eps = "0.5";
    int min_iter = 1;
    int max_iter = 5;
    int max_frame = 10;
    int max_err = 1000;
    std::string ebn0_min = "1.0";
    std::string ebn0_step = "1.0";
    int max_point = 2;
    std::string lfsr_seed = "1";
    int lfsr_sel = 1;
    std::string unif_seed = "12345";
    int unif_sel = 1;
    int frac_bits = 2;
    int min_val_int = -31;
    int max_val_int = 31;
    int min_val_ext = -31;
    int max_val_ext = 31;
    int R_init = 31;
    std::string sfact_left = "0.9375";
    std::string sfact_right = "0.9375";
    int f_num = 1;
    int decoding_type = 1;
    int QAM = 0;
    int BICM = 0;
    int stopping = 0;
    std::string resume_block;  // appended verbatim after the last pair

    std::string text(bool float_build = false) const {
        std::ostringstream s;
        s << "Output file\n" << oname << "\n";
        s << "Check results period\n" << time_check << "\n";
        s << "Uncoded frame size\n" << K << "\n";
        s << "Coded frame size\n" << N << "\n";
        s << "Bhattacharyya epsilon\n" << bhatta_eps << "\n";
        s << "Minimum-Maximum number of iterations\n" << min_iter << "," << max_iter << "\n";
        s << "Maximum number of frame simulated\n" << max_frame << "\n";
        s << "Maximum number of wrong frames simulated\n" << max_err << "\n";
        s << "Eb/N0: min, step, max_point\n" << ebn0_min << "," << ebn0_step << "," << max_point << "\n";
        s << "LFSR seed\n" << lfsr_seed << ", " << lfsr_sel << "\n";
        s << "Uniform generator seed\n" << unif_seed << ", " << unif_sel << "\n";
        s << "frac bits, int. inf. min and max\n" << frac_bits << "," << min_val_int << "," << max_val_int << "\n";
        s << "ext. inf. min and max\n" << min_val_ext << "," << max_val_ext << "\n";
        if (!float_build) s << "R init value\n" << R_init << "\n";
        s << "scaling factors\n" << sfact_left << "," << sfact_right << "\n";
        s << "starting frame number\n" << f_num << "\n";
        s << "decoding type number\n" << decoding_type << "\n";
        s << "QAM modulation and BICM\n" << QAM << ", " << BICM << "\n";
        if (!float_build) s << "Stopping rule\n" << stopping << "\n";
        s << resume_block;
        return s.str();
    }
};

// Two points (30 dB and 31 dB) on a channel so clean that every decoder delivers
// every frame without error from the first iteration on.
inline param_file clean_channel(int frames, int max_iter) {
    param_file pf;
    pf.ebn0_min = "30.0";
    pf.ebn0_step = "1.0";
    pf.max_point = 2;
    pf.max_frame = frames;
    pf.max_iter = max_iter;
    return pf;
}

}  // namespace vardek::test
