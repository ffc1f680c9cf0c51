/*
 * Turns one snapshot of the gateway counters into metric samples: a set of series per client the
 * counters still hold, including departed ones, then the line's series. Every series carries the
 * line label; client series add the client's address:port.
 */
#include "gateway/gateway_metrics.h"

#include "gateway/gateway_counters.h"

#include <chrono>
#include <cstdio>

namespace zelvo {

namespace {

using metrics::TFamilyInfo;
using metrics::TLabels;
using metrics::TMetricType;

// Family names, types and help texts shared by every sample Collect adds.
constexpr TFamilyInfo ClientConnected{"zelvo_gateway_client_connected", TMetricType::Gauge,
                                      "1 while the client is connected, 0 once it left"};
constexpr TFamilyInfo ClientRequests{"zelvo_gateway_client_requests_total", TMetricType::Counter,
                                     "Requests the client sent"};
constexpr TFamilyInfo ClientReplies{"zelvo_gateway_client_replies_total", TMetricType::Counter,
                                    "Normal replies sent to the client"};
constexpr TFamilyInfo ClientExceptions{"zelvo_gateway_client_exceptions_total", TMetricType::Counter,
                                       "Exception replies sent to the client, by exception code (0x0A: line down, "
                                       "0x0B: no answer from the device)"};
constexpr TFamilyInfo ClientCacheHits{"zelvo_gateway_client_cache_hits_total", TMetricType::Counter,
                                      "Requests of the client answered from the cache"};
constexpr TFamilyInfo ClientBytesIn{"zelvo_gateway_client_received_bytes_total", TMetricType::Counter,
                                    "Bytes received from the client"};
constexpr TFamilyInfo ClientBytesOut{"zelvo_gateway_client_sent_bytes_total", TMetricType::Counter,
                                     "Bytes sent to the client"};
constexpr TFamilyInfo LineRequests{"zelvo_gateway_line_requests_total", TMetricType::Counter,
                                   "Requests sent on the line for the clients, every attempt, by function code"};
constexpr TFamilyInfo LineOutcomes{"zelvo_gateway_line_outcomes_total", TMetricType::Counter,
                                   "Outcomes of the attempts on the line"};
constexpr TFamilyInfo LineBusy{"zelvo_gateway_line_busy_seconds_total", TMetricType::Counter,
                               "Time the line spent on the clients' transactions"};
constexpr TFamilyInfo Refused{"zelvo_gateway_connections_refused_total", TMetricType::Counter,
                              "Connections refused: over the client limit or not from an allowed network"};
constexpr TFamilyInfo Dropped{"zelvo_gateway_connections_dropped_total", TMetricType::Counter,
                              "Connections closed for a malformed header, unread replies or idleness"};

// Formats a code as two upper-case hex digits after 0x, so 11 gives "0x0B"; eight bytes hold those
// four characters and the terminator.
std::string CodeText(uint8_t Code)
{
    char Text[8];
    std::snprintf(Text, sizeof Text, "0x%02X", Code);
    return Text;
}

}  // namespace

void TGatewayMetrics::Collect(metrics::TMetricSet& Into) const
{
    // Figures() copies under the counters' lock once, so every series here comes from the same
    // moment.
    const TGatewayFigures Figures = FCounters.Figures();
    for (const TClientCounts& Client : Figures.Clients) {
        // Builds the line and client labels, with any extra pairs appended after them.
        const auto Labels = [&](TLabels Extra = {}) {
            TLabels All{{"line", FLine}, {"client", Client.Peer}};
            All.insert(All.end(), Extra.begin(), Extra.end());
            return All;
        };
        // Departed clients still export their totals, with this gauge at 0.
        Into.Add(ClientConnected, Labels(), Client.Connected ? 1 : 0);
        Into.Add(ClientRequests, Labels(), double(Client.Requests));
        Into.Add(ClientReplies, Labels(), double(Client.Replies));
        // Only codes that occurred get a series; a client with no exceptions exports nothing in
        // this family.
        for (const auto& [Code, Count] : Client.ExceptionsByCode)
            Into.Add(ClientExceptions, Labels({{"code", CodeText(Code)}}), double(Count));
        Into.Add(ClientCacheHits, Labels(), double(Client.CacheHits));
        Into.Add(ClientBytesIn, Labels(), double(Client.BytesIn));
        Into.Add(ClientBytesOut, Labels(), double(Client.BytesOut));
    }
    const TLinkCounts& Line = Figures.Line;
    // Line requests are indexed by function code; zero counts are skipped, and the label is the
    // decimal code, such as "3".
    for (size_t Function = 0; Function < Line.RequestsByFunction.size(); ++Function)
        if (Line.RequestsByFunction[Function] > 0)
            Into.Add(LineRequests, {{"line", FLine}, {"function", std::to_string(Function)}},
                     double(Line.RequestsByFunction[Function]));
    // All six outcomes are exported even at zero, so each series exists from the first collection.
    const std::pair<const char*, uint64_t> Outcomes[] = {{"normal", Line.Normal},       {"timeout", Line.Timeouts},
                                                          {"damaged", Line.Damaged},     {"exception", Line.Exceptions},
                                                          {"unmatched", Line.Unmatched}, {"late", Line.Late}};
    for (const auto& [Name, Count] : Outcomes)
        Into.Add(LineOutcomes, {{"line", FLine}, {"outcome", Name}}, double(Count));
    // Microseconds become fractional seconds: 1500000 µs gives 1.5.
    Into.Add(LineBusy, {{"line", FLine}}, std::chrono::duration<double>(Figures.LineBusy).count());
    // Refused and dropped connections belong to no client, so they carry only the line label.
    Into.Add(Refused, {{"line", FLine}}, double(Figures.Refused));
    Into.Add(Dropped, {{"line", FLine}}, double(Figures.Dropped));
}

}  // namespace zelvo
