// The kernel plan of every registry row in every build that offers it: the
// vector form of each kernel exactly where an instruction set is in use and the
// scale factor that kernel takes is one the vector forms serve, the scalar form
// everywhere else; packed error counts only with the vector forms and without
// the decoded bits kept.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/myservs.hpp"
#include "decoders/decoder_test_support.hpp"
#include "decoders/kernel_plan.hpp"

namespace vardek::test {
namespace {

constexpr float good = 0.9375F;
constexpr float too_large = 2147483648.0F;  // 2^31: a single-precision product could overflow
constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

struct plan_case {
    const char* what;
    bool vector;  // an instruction set in use (the best offered)
    float sfact_left;
    float sfact_right;
    bool save_details = false;
};

// The form the plan must hold for one kernel.
template <class T>
typename kernel_plan<T>::sweep_fn expected(const sweep_forms<T>& forms, const plan_case& c) {
    const float s = forms.right_factor ? c.sfact_right : c.sfact_left;
    const bool served = !forms.single_precision || vector_forms_for(s);
    return c.vector && forms.vector != nullptr && served ? forms.vector : forms.scalar;
}

template <class T>
void expect_plan(const decoder_case& dc, const plan_case& c) {
    const decoding_type_row& row = *dc.row;
    build_config config;
    config.float_messages = dc.float_build;
    config.save_details_en = c.save_details;
    const vector_kernels* v = c.vector ? best_vector_kernels() : nullptr;
    const kernel_plan<T> plan = make_kernel_plan<T>(row, config, c.sfact_left, c.sfact_right, v);
    EXPECT_EQ(plan.vector, v);
    EXPECT_EQ(plan.pattern, row.pattern);
    for (std::size_t i = 0; i < 2; ++i) {
        const sweep_forms<T> forms = forms_of<T>(row.sweeps[i]);
        EXPECT_EQ(plan.sweeps[i], expected(forms, c)) << "sweep " << i;
        EXPECT_EQ(plan.sweeps[i] == nullptr, row.sweeps[i] == sweep_kind::none) << "sweep " << i;
    }
    if (row.prefix == schedule_id::none) EXPECT_EQ(plan.prefix, nullptr);
    else EXPECT_EQ(plan.prefix, expected(prefix_forms<T>(), c));
    ASSERT_NE(plan.hard_decisions, nullptr);
    if constexpr (std::is_same_v<T, int>) {
        if (c.vector) EXPECT_EQ(plan.hard_decisions, v->hard_decisions);
        else EXPECT_NE(plan.hard_decisions, best_vector_kernels()->hard_decisions);
    }
    EXPECT_EQ(plan.pack_decisions, c.vector && !c.save_details ? v->pack_bits : nullptr);
}

TEST(KernelPlan, VectorFormsWhereAnInstructionSetServesTheScaleFactor) {
    const plan_case cases[] = {
        {"no vector forms in use", false, good, good},
        {"vector forms", true, good, good},
        {"left factor too large", true, too_large, good},
        {"right factor not a number", true, good, not_a_number},
        {"both factors infinite", true, std::numeric_limits<float>::infinity(), -too_large},
        {"decoded bits kept", true, good, good, true},
    };
    for (const plan_case& c : cases) {
        for (const decoder_case& dc : every_decoder_case()) {
            SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(dc.row->number) +
                         (dc.float_build ? " (floating-point message build)" : ""));
            if (dc.doubles()) expect_plan<double>(dc, c);
            else expect_plan<int>(dc, c);
        }
    }
}

// The cases above in terms of the kernels a designer knows: the two-sweep
// decoder splits by sweep, the double scheduled decoder takes every factor.
TEST(KernelPlan, EachSweepTakesTheFactorItScalesBy) {
    const vector_kernels* v = best_vector_kernels();
    const decoding_type_row& two_sweep = *find_decoding_type_row(1);
    const kernel_plan<int> left_bad = make_kernel_plan<int>(two_sweep, {}, too_large, good, v);
    EXPECT_EQ(left_bad.sweeps[0], forms_of<int>(sweep_kind::left_ms).scalar);
    EXPECT_EQ(left_bad.sweeps[1], forms_of<int>(sweep_kind::right_ms).vector);
    const kernel_plan<int> right_bad = make_kernel_plan<int>(two_sweep, {}, good, too_large, v);
    EXPECT_EQ(right_bad.sweeps[0], forms_of<int>(sweep_kind::left_ms).vector);
    EXPECT_EQ(right_bad.sweeps[1], forms_of<int>(sweep_kind::right_ms).scalar);

    const decoding_type_row& scheduled = *find_decoding_type_row(21);
    const kernel_plan<int> fixed = make_kernel_plan<int>(scheduled, {}, too_large, good, v);
    EXPECT_EQ(fixed.sweeps[0], forms_of<int>(sweep_kind::generic).scalar);
    EXPECT_EQ(fixed.prefix, prefix_forms<int>().scalar);
    const kernel_plan<double> floating = make_kernel_plan<double>(scheduled, float_build(), too_large, good, v);
    EXPECT_EQ(floating.sweeps[0], forms_of<double>(sweep_kind::generic).vector);
    EXPECT_EQ(floating.prefix, prefix_forms<double>().vector);

    // The floating-point reference decoders have no vector form.
    const kernel_plan<double> reference = make_kernel_plan<double>(*find_decoding_type_row(0), {}, good, good, v);
    EXPECT_EQ(reference.sweeps[0], forms_of<double>(sweep_kind::left_full).scalar);
    EXPECT_EQ(forms_of<double>(sweep_kind::left_full).vector, nullptr);
}

// A fixed-point sweep has no form on double memories: refused at set-up.
TEST(KernelPlan, FixedPointSweepsOnDoubleMemoriesAreRefused) {
    try {
        make_kernel_plan<double>(*find_decoding_type_row(7), float_build(), good, good, nullptr);
        ADD_FAILURE() << "type 7 planned on double memories";
    } catch (const vardek_error& e) {
        EXPECT_EQ(e.status(), 1);
        EXPECT_EQ(e.message(), "Error float mode non compatible");
    }
}

}  // namespace
}  // namespace vardek::test
