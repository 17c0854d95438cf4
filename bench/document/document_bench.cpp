// Document figures: time to save and to open a document of 1,000 and 10,000
// modules (all module types in turn, user values on for every other one),
// file size, and peak memory of the process after each step. The reference
// is a plain read of the same file into memory; opens are the median of five.
#include "document/ModuleFactory.h"
#include "document/WirebenchDoc.h"
#include "engine/Egd.h"

#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Reads the whole file with read(2) into a buffer of its size: the floor
// under any open.
size_t PlainRead(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::vector<char> buf(size_t(QFileInfo(path).size()));
    size_t got = 0;
    ssize_t n;
    while (got < buf.size() && (n = ::read(fd, buf.data() + got, buf.size() - got)) > 0)
        got += size_t(n);
    ::close(fd);
    return got;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto rows = BuildableKinds();
    if (rows.empty()) {
        std::printf("the factory builds no module type\n");
        return 1;
    }
    QTemporaryDir dir;
    std::printf("%8s %10s %10s %10s %10s %10s %10s %10s %12s\n", "modules", "build ms", "save ms", "open ms", "read ms",
                "open/read", "EGD ms", "file KB", "peak RSS KB");
    for (int n : {1000, 10000}) {
        const QString path = dir.filePath(QString("bench%1.tcp").arg(n));
        double build, save, open;
        size_t bytes = 0;
        {
            CWirebenchDoc doc;
            doc.OnNewDocument();
            double t = NowMs();
            for (int i = 0; i < n; ++i) {
                const ModuleKind& r = rows[size_t(i) % rows.size()];
                CModule* m = doc.GetInterface(r.nCategory)->AddModule(unsigned(r.nType));
                m->m_bUserValues = i % 2;
                m->m_strHost = "10.0.0." + std::to_string(i % 250);
            }
            build = NowMs() - t;
            std::string error;
            t = NowMs();
            if (!doc.OnSaveDocument(path, &error)) {
                std::printf("save failed: %s\n", error.c_str());
                return 1;
            }
            save = NowMs() - t;
            bytes = size_t(QFileInfo(path).size());
        }
        std::vector<double> opens, reads;
        for (int round = 0; round < 5; ++round) {
            double t = NowMs();
            if (PlainRead(path) != bytes) {
                std::printf("plain read failed\n");
                return 1;
            }
            reads.push_back(NowMs() - t);
            CWirebenchDoc doc;
            std::string error;
            t = NowMs();
            if (!doc.OnOpenDocument(path, &error)) {
                std::printf("open failed: %s\n", error.c_str());
                return 1;
            }
            opens.push_back(NowMs() - t);
        }
        open = Median(opens);
        const double read = Median(reads);
        // What the EGD modules' producer id costs: one lookup per open.
        double t = NowMs();
        (void)LocalProducerId();
        const double egd = NowMs() - t;
        std::printf("%8d %10.1f %10.1f %10.1f %10.2f %10.1f %10.2f %12zu %12ld\n", n, build, save, open, read, open / read,
                    egd, bytes / 1024, StatusKb("VmHWM:"));
    }
    return 0;
}
