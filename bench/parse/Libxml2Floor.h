#pragma once

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

// The floor of the feed benchmarks: libxml2 alone on the same bytes in the same
// process, building its tree and dropping it, with the options Load gives it.
// No process start and no file reading, which would flatter what is measured
// beside it.
namespace Bench {

constexpr int Libxml2FloorOptions = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR
    | XML_PARSE_NOWARNING | XML_PARSE_COMPACT | XML_PARSE_IGNORE_ENC;

inline void libxml2Floor(const QByteArray &document)
{
    xmlDocPtr doc = xmlReadMemory(document.constData(), static_cast<int>(document.size()), nullptr, "UTF-8",
                                  Libxml2FloorOptions);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

inline void runLibxml2Floor(benchmark::State &state, const QByteArray &document)
{
    xmlInitParser();
    for (auto _ : state)
        libxml2Floor(document);
    state.SetBytesProcessed(state.iterations() * document.size());
}

} // namespace Bench
