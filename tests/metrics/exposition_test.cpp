// The text format as Prometheus parses it: escaping of what labels and help
// quote, numbers, and one group per family however many collectors add to it.

#include "metrics/exposition.h"
#include "metrics/metrics_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelvo::metrics {
namespace {

// A gauge with a plain help text.
constexpr TFamilyInfo Plain{"zelvo_test", TMetricType::Gauge, "A test"};
// A counter whose help holds a backslash and a newline, both of which the HELP line must escape.
constexpr TFamilyInfo Other{"zelvo_other_total", TMetricType::Counter, "Counts\\things\nover lines"};

TEST(Exposition, LabelValuesAndHelpAreEscapedAndKeptUtf8)
{
    struct TCase {
        // Each case is a raw label value and the text it must become between the quotes.
        std::string Value, Expected;
    } const Cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {R"(a"b)", R"(a\"b)"},
        {R"(C:\port)", R"(C:\\port)"},
        {"two\nlines", R"(two\nlines)"},
        {"\u00B0C", "\u00B0C"},                  // well-formed UTF-8 stays
        {"bad\xFF" "byte", "bad\uFFFDbyte"},     // a stray byte becomes U+FFFD
        {"cut\xE2\x82", "cut\uFFFD\uFFFD"},      // so does a sequence cut short
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // and an encoded surrogate
    };
    for (const TCase& Case : Cases) {
        std::string Out;
        AppendLabelValue(Out, Case.Value);
        EXPECT_EQ(Out, Case.Expected) << Case.Value;
    }
    TMetricSet Set;
    // Help escapes only the backslash and the newline, while label values also escape the double
    // quote: here a"b becomes a\"b.
    Set.Add(Other, {{"line", "a\"b"}}, 1);
    EXPECT_EQ(ExpositionText(Set), "# HELP zelvo_other_total Counts\\\\things\\nover lines\n"
                                   "# TYPE zelvo_other_total counter\n"
                                   "zelvo_other_total{line=\"a\\\"b\"} 1\n");
}

TEST(Exposition, SampleValuesReadBackExactly)
{
    // Each value must print so that parsing the text gives back the same double.
    struct TCase {
        double Value;
        const char* Expected;
    } const Cases[] = {
        {0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {20.9f, "20.899999618530273"},  // a float from the device, as it is
        {9007199254740993.0, "9007199254740992"},
        {1e21, "1e+21"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    // 9007199254740993 has no double of its own, so the literal is already 2^53 and
    // 9007199254740992 is exact. 20.9f prints the float's exact value widened to double, not 20.9.
    for (const TCase& Case : Cases) {
        std::string Out;
        AppendSampleValue(Out, Case.Value);
        EXPECT_EQ(Out, Case.Expected);
        // Only finite values are parsed back; NaN would never compare equal.
        if (std::isfinite(Case.Value)) {
            EXPECT_EQ(std::stod(Out), Case.Value);
        }
    }
}

TEST(Exposition, NamesFollowPrometheusRules)
{
    // Metric names may use letters, digits, underscores and colons but may not start with a digit.
    // Label names also forbid colons and the reserved __name__.
    for (const char* Good : {"zelvo_sensor_value", "a:b", "_x"})
        EXPECT_TRUE(IsMetricName(Good)) << Good;
    for (const char* Bad : {"", "1x", "a-b", "a b", "\u00B0C"})
        EXPECT_FALSE(IsMetricName(Bad)) << Bad;
    for (const char* Good : {"line", "_x", "a1"})
        EXPECT_TRUE(IsLabelName(Good)) << Good;
    for (const char* Bad : {"", "a:b", "__name__", "1x"})
        EXPECT_FALSE(IsLabelName(Bad)) << Bad;
}

class TFixedCollector : public TMetricsCollector {
public:
    TFixedCollector(std::string Line, double Value) : FLine(std::move(Line)), FValue(Value) {}
    // Each collector adds one sample to both families, Other at ten times the value, so each
    // family is fed by both collectors.
    void Collect(TMetricSet& Into) const override
    {
        Into.Add(Plain, {{"line", FLine}}, FValue);
        Into.Add(Other, {{"line", FLine}}, FValue * 10);
    }

private:
    std::string FLine;
    double FValue;
};

TEST(MetricsRegistry, EachFamilyIsOneGroupAndARemovedCollectorIsGone)
{
    TMetricsRegistry Registry;
    const TFixedCollector First("a", 1), Second("b", 2);
    TListenerHandle One = Registry.Add(First);
    TListenerHandle Two = Registry.Add(Second);
    // One family's samples stay together under a single HELP and TYPE, in the order the collectors
    // were added. Families follow the order in which they first appeared.
    EXPECT_EQ(Registry.Render(), "# HELP zelvo_test A test\n# TYPE zelvo_test gauge\n"
                                 "zelvo_test{line=\"a\"} 1\nzelvo_test{line=\"b\"} 2\n"
                                 "# HELP zelvo_other_total Counts\\\\things\\nover lines\n"
                                 "# TYPE zelvo_other_total counter\n"
                                 "zelvo_other_total{line=\"a\"} 10\nzelvo_other_total{line=\"b\"} 20\n");
    // Resetting a handle removes its collector from the next render.
    One.Reset();
    EXPECT_EQ(Registry.Render().find("line=\"a\""), std::string::npos);
    // An empty family is left out, not announced without samples.
    Two.Reset();
    EXPECT_EQ(Registry.Render(), "");
}

TEST(MetricsRegistry, AHandleMayOutliveItsRegistry)
{
    const TFixedCollector Collector("a", 1);
    // Default-constructed here, then given the registry's handle inside the block.
    TListenerHandle Handle;
    {
        TMetricsRegistry Registry;
        Handle = Registry.Add(Collector);
    }
    // Resetting after the registry is gone must not touch it; the test passes by not crashing.
    Handle.Reset();
}

}  // namespace
}  // namespace zelvo::metrics
