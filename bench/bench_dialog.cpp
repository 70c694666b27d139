// How long a message dialog takes from the call to the answer, pressed as soon as the dialog is
// up: with the program's own short words, and with the longest refusal a reply may carry, 1 MiB
// of combining marks, the slowest text there is to lay out. The target holds for any text.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "platform/dialogs/DialogService.h"

namespace {

using zandrel::TDialogServiceSync;
using zandrel::TMsgDlgBtn;
using zandrel::TMsgDlgType;

// A letter with 22 marks, repeated to a megabyte of UTF-8, as a refusal's "status-text".
const QString& MegabyteOfMarks() {
    static const QString text = [] {
        const QString letter = u'a' + QString(22, QChar(0x0301));
        QString s;
        while (s.toUtf8().size() + letter.toUtf8().size() <= 1024 * 1024 - 20) s += letter;
        return s;
    }();
    return text;
}

void ShowAndAnswer(benchmark::State& state, const QString& text) {
    for (auto _ : state) {
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible()) return;
            if (auto* ok = dialog->findChild<QAbstractButton*>(QStringLiteral("mbOK"))) ok->click();
        });
        answer.start(0);
        benchmark::DoNotOptimize(TDialogServiceSync::MessageDialog(
            text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK, 0));
    }
}

void BM_Dialog_ShortWords(benchmark::State& state) {
    ShowAndAnswer(state, QStringLiteral("No VPN session for 10.20.0.9"));
}
BENCHMARK(BM_Dialog_ShortWords)->Unit(benchmark::kMillisecond);

void BM_Dialog_MegabyteOfMarks(benchmark::State& state) { ShowAndAnswer(state, MegabyteOfMarks()); }
BENCHMARK(BM_Dialog_MegabyteOfMarks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
