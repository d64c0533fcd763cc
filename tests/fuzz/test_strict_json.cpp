// The fuzz harness's strict JSON check: what it accepts and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fuzz/strict_json.hpp"

namespace vardek::fuzz {
namespace {

TEST(StrictJson, AcceptsTheGrammar) {
    for (const std::string& doc : std::vector<std::string>{
             "{}", " [ ] ", "0", "-0.5e+10", "1E-3", "true", "null", "\"\"",
             "{\"a\": [1, 2.25, -3, null, false], \"b\": {\"c\": \"x\\u00ff\\\"\\\\\\/\\n\"}}\n",
             "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",  // U+00E9, U+20AC, U+1F600
         })
        EXPECT_TRUE(is_strict_json(doc)) << doc;
}

TEST(StrictJson, RefusesWhatIsNotStrictJson) {
    for (const std::string& doc : std::vector<std::string>{
             "", "{", "[1,]", "{\"a\" 1}", "{\"a\": 1,}", "{1: 2}", "[1] [2]", "inf", "-inf", "nan", "NaN",
             "Infinity", "[1, inf]", "01", "1.", ".5", "1e", "+1", "\"a", "\"\\x\"", "\"\\u12g4\"",
             std::string("\"a\nb\""), std::string("\"\0\"", 3), "'a'",
             "\"\xff\"",              // not a UTF-8 byte
             "\"\xc0\xaf\"",          // overlong form
             "\"\xed\xa0\x80\"",      // a surrogate
             "\"\xf4\x90\x80\x80\"",  // above U+10FFFF
             "\"\xe2\x82\"",          // cut short
         })
        EXPECT_FALSE(is_strict_json(doc)) << doc;
    // Valid, but nested deeper than any file of ours: refused rather than recursed into.
    EXPECT_FALSE(is_strict_json(std::string(1000, '[') + std::string(1000, ']')));
}

}  // namespace
}  // namespace vardek::fuzz
