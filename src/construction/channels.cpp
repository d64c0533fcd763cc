#include "construction/channels.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numeric>
#include <string>
#include <system_error>

#include "common/bit_reversal.hpp"
#include "common/files.hpp"
#include "common/myservs.hpp"
#include "common/numeric.hpp"
#include "construction/reliability_tables.hpp"
#include "construction/table_search.hpp"

namespace vardek {

namespace {

// The directory the reliability tables are looked up under. Should the working
// directory be unreadable (removed while the run starts), "." is used instead,
// so that the open fails with the usual message.
std::string working_directory() {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

}  // namespace

void bhatta_param(std::span<double> z, int N, double bhatta_eps) {
    z[0] = bhatta_eps;
    // Each pass splits the cnt channels built so far: the better half (z^2) moves
    // up by cnt, the worse one (2z - z^2) stays in place.
    for (int cnt = 1; cnt < N; cnt *= 2) {
        for (int i = 0; i < cnt; ++i) {
            const auto lo = static_cast<std::size_t>(i);
            const double t = z[lo] * z[lo];
            z[lo + static_cast<std::size_t>(cnt)] = t;
            z[lo] = 2.0 * z[lo] - t;
        }
    }
}

void load_upperbound(std::span<double> z, int N) {
    const int n = exact_log2(N);
    std::vector<int> remap = myalloc<int>(N, "main", "remap");
    get_remap(remap, N);

    const std::string name = reliability_table_name(n);
    const char* env_dir = std::getenv(tables_env_var);
    const std::vector<table_dir> dirs = table_search_dirs(working_directory(), env_dir, installed_tables_dir());
    // The first directory that holds the table; where none does, the working
    // directory's, whose open then fails with the usual message.
    std::string fname = dirs.front().dir + "/" + name;
    for (const table_dir& d : dirs) {
        std::error_code ec;
        if (std::filesystem::exists(d.dir + "/" + name, ec)) {
            fname = d.dir + "/" + name;
            break;
        }
    }
    file_ptr fp;
    try {
        fp = myfopen(fname, "r", "load_upperbound");
    } catch (const vardek_error& e) {
        // Lines after the message: where the table was looked for, and where such a table comes from.
        std::string where = strprintf("Looked for %s in these directories, in order:\n", name.c_str());
        for (const table_dir& d : dirs) where += "  " + d.dir + " (" + d.origin + ")\n";
        if (env_dir == nullptr || *env_dir == '\0')
            where += strprintf("%s is not set; set it to a directory of tables to look there too.\n", tables_env_var);
        fail(e.status(), e.message() + where +
                             strprintf("The reliability tables are made by make_tables: \"make_tables . %d\" "
                                       "writes Z/%s here.\n",
                                       n, name.c_str()));
    }
    myfgets(fp.get(), "load_upperbound", "header line");

    int records = 0;
    for (; records < N; ++records) {
        double bound = 0.0;
        double unused = 0.0;
        if (std::fscanf(fp.get(), "%lf, %lf;", &bound, &unused) != 2) break;
        z[static_cast<std::size_t>(remap[static_cast<std::size_t>(records)])] = bound;
    }
    tmp_check(records, N, "upper bound record");
}

std::vector<int> sort_channels(std::span<const double> z) {
    std::vector<int> order = myalloc<int>(static_cast<long long>(z.size()), "get_channels", "z");
    std::iota(order.begin(), order.end(), 0);
    // NaN compares as +infinity, so the comparison is a strict weak order.
    const auto key = [&z](int i) {
        const double v = z[static_cast<std::size_t>(i)];
        return std::isnan(v) ? std::numeric_limits<double>::infinity() : v;
    };
    std::stable_sort(order.begin(), order.end(), [&key](int a, int b) { return key(a) > key(b); });
    return order;
}

void get_channels(std::span<channel_t> w, int N, double bhatta_eps, int K, int BEC_AWGN, channel_selection selection) {
    assert(K >= 0 && K <= N);
    std::vector<double> z = myalloc<double>(N, "get_channels", "z");
    if (BEC_AWGN == 0)
        bhatta_param(z, N, bhatta_eps);
    else if (BEC_AWGN == 1)
        load_upperbound(z, N);

    for (int i = 0; i < N; ++i) {
        w[static_cast<std::size_t>(i)].status = 0;
        w[static_cast<std::size_t>(i)].z_param = z[static_cast<std::size_t>(i)];
    }

    std::vector<int> indici_g;
    if (selection == channel_selection::last_channels) {
        indici_g = myalloc<int>(N, "get_channels", "z");
        std::iota(indici_g.begin(), indici_g.end(), 0);
    } else {
        indici_g = sort_channels(z);
    }
    // The K smallest figures, from the end of the sorted order.
    for (int j = 0; j < K; ++j)
        w[static_cast<std::size_t>(indici_g[static_cast<std::size_t>(N - 1 - j)])].status = 1;
}

void index_of_w(std::span<const channel_t> w, std::span<int> index_g, std::span<int> index_b, int N) {
    std::size_t g = 0;
    std::size_t b = 0;
    for (int i = 0; i < N; ++i) {
        if (w[static_cast<std::size_t>(i)].status == 1)
            index_g[g++] = i;
        else
            index_b[b++] = i;
    }
}

}  // namespace vardek
