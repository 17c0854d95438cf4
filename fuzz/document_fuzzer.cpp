// The document loader under libFuzzer. Each input is loaded over an open
// document: it must be read whole or refused with the document untouched;
// what is read must save and read back to the same bytes. When the corpus
// directory is empty, it is seeded with a new document and with one that
// holds a module of every type the factory builds.
#include "document/ModuleFactory.h"
#include "document/WirebenchDoc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

CWirebenchDoc* g_doc = nullptr;
std::vector<uint8_t> g_current;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "document fuzzer: %s\n", what);
        std::abort();
    }
}

void WriteSeed(const QDir& dir, const char* name, const std::vector<uint8_t>& bytes)
{
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

void SeedCorpus(const char* path)
{
    QDir dir(path);
    if (!dir.exists() || !dir.entryList(QDir::Files).isEmpty())
        return;
    CWirebenchDoc doc;
    doc.OnNewDocument();
    WriteSeed(dir, "new.tcp", doc.SaveToBytes());
    int k = 0;
    for (const ModuleKind& row : BuildableKinds()) {
        CModule* m = doc.GetInterface(row.nCategory)->AddModule(unsigned(row.nType));
        m->m_bUserValues = uint32_t(k++ % 2);
        m->m_strHost = "10.1.2." + std::to_string(k);
    }
    WriteSeed(dir, "every-type.tcp", doc.SaveToBytes());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-')
            SeedCorpus((*argv)[i]);
    g_doc = new CWirebenchDoc;
    g_doc->OnNewDocument();
    g_current = g_doc->SaveToBytes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    CInterface* before = g_doc->GetInterface(0);
    if (g_doc->LoadFromBytes(data, size, &error)) {
        g_current = g_doc->SaveToBytes();
        CWirebenchDoc again;
        Check(again.LoadFromBytes(g_current.data(), g_current.size(), &error), "a saved document was refused");
        Check(again.SaveToBytes() == g_current, "a saved document read back differently");
    } else {
        Check(!error.empty(), "refused without a message");
        Check(g_doc->GetInterface(0) == before, "a refused file replaced a category");
        Check(g_doc->SaveToBytes() == g_current, "a refused file changed the document");
    }
    return 0;
}
