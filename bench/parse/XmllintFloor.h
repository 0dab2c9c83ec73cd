#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>

// The floor of the feed benchmarks: libxml2 alone, building its tree and dropping
// it, through `xmllint --noout --recover` (recovery mode, as Load parses; the
// generated RSS uses HTML entities XML lacks, so xmllint exits with 1 after
// reading it all). Process start is included (about a millisecond).
inline void runXmllintFloor(benchmark::State &state, const QByteArray &document)
{
    QTemporaryFile file;
    if (!file.open()) {
        state.SkipWithError("no temporary file");
        return;
    }
    file.write(document);
    file.flush();
    for (auto _ : state) {
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--recover"), file.fileName()});
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() > 1) {
            state.SkipWithError("xmllint failed (is libxml2-utils installed?)");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * document.size());
}
