// Document figures: time to save and to open a document of 1,000 and 10,000
// modules (all module types in turn, user values on for every other one),
// file size, and peak memory of the process after each step.
#include "document/ModuleFactory.h"
#include "document/WirebenchDoc.h"

#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto rows = BuildableKinds();
    if (rows.empty()) {
        std::printf("the factory builds no module type\n");
        return 1;
    }
    QTemporaryDir dir;
    std::printf("%8s %10s %10s %10s %12s %12s\n", "modules", "build ms", "save ms", "open ms", "file KB", "peak RSS KB");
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
        {
            CWirebenchDoc doc;
            std::string error;
            const double t = NowMs();
            if (!doc.OnOpenDocument(path, &error)) {
                std::printf("open failed: %s\n", error.c_str());
                return 1;
            }
            open = NowMs() - t;
        }
        std::printf("%8d %10.1f %10.1f %10.1f %12zu %12ld\n", n, build, save, open, bytes / 1024, StatusKb("VmHWM:"));
    }
    return 0;
}
