// The parameter-file reader in both layouts (the fixed-point builds' nineteen
// pairs with R init and the stopping rule, the floating-point message build's
// seventeen), then the checks a run makes on the values read.
#include <cstddef>
#include <cstdint>

#include "common/build_config.hpp"
#include "driver/params.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vardek;
    const fuzz::in_scratch_dir scratch;
    for (const build_config& config : {fixed_point_build(), float_build()}) {
        fuzz::run_input([&] {
            const file_ptr fp = fuzz::memory_file(data, size);
            params_t p;
            counters_t c;
            get_params(fp.get(), p, c, config.float_messages, false, "fuzz.txt");
            check_params(p, config);
            check_counters(c, p);
            check_square_sums(p, c);
        });
    }
    return 0;
}
