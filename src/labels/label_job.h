#pragma once

#include "label_journal.h"
#include "label_request.h"
#include "message_step.h"
#include "print_file.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

struct TemplateLayout;

// Where a job's label goes: the printer routines (replaceable in a test).
struct LabelOutput {
    // A label's whole text to a port; throws with the port's message when it cannot be sent.
    std::function<void(const QString& text, const QString& port)> sendText;
    // The print file of a box's label, made under a name no other job holds; throws when no free
    // name was found.
    std::function<std::unique_ptr<PrintFile>(const QString& boxNumber)> openPrintFile;
    // The print file to a port; true when the label was not sent (the operator was told why).
    std::function<bool(const QString& file, const QString& port, const MessageStep& show)> sendFileToPort;
    // The print file to the spooler; 0 when the job was scheduled (else the operator was told why).
    std::function<int(const QString& file, const MessageStep& show)> sendFileToSpooler;
};

// The printer routines of the module: ports, network printers, the print server.
LabelOutput printerOutput();

// The end of a label job, as its caller sees it: it outlives the job, which frees itself.
class LabelCompletion {
public:
    bool processoTerminado() const { return m_finished.load(); }
    // The label was printed (meaningful once finished).
    bool printed() const { return m_printed.load(); }
    // Waits until the job has finished, looking every `pollMs`, or until `giveUp` says to stop;
    // true when it finished.
    bool waitUntilFinished(int pollMs, const std::function<bool()>& giveUp = nullptr) const;

private:
    friend class TGeraEtiquetaTesteira;
    void finish(bool printed);

    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_printed{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_done;
};

// A label made without being sent: what a job would send, each piece as its printer receives it.
struct RenderedLabel {
    struct Piece {
        JournalLabel::Via via = JournalLabel::Via::PortText;
        QString content;
    };
    QVector<Piece> pieces;
    // What the job would have told the operator (a layout that is missing, inactive, ...).
    QStringList messages;
    // The job would have counted the label printed.
    bool made = false;
};

// A label job: prints one request's label on a thread of its own, so the line goes on with the
// next box while the printer works. It numbers the box when the request has no number, prints with
// the request's layout, tells the operator of every failure in the standard message box, and
// frees itself at its end. Jobs printing through a port run one after another on the module's
// printer queue, in the order they were created; spooler jobs run alongside on threads of their own.
class TGeraEtiquetaTesteira {
public:
    // Starts a job for a copy of `etq`; its completion stays valid after the job is gone.
    static std::shared_ptr<const LabelCompletion> CriarEtq(const TEtiqueta& etq);
    // Makes the label of `etq` on the calling thread, as a job would, without sending it, showing
    // anything or stamping the layout's use: the label journal keeps what it gives, and the
    // printer's thread sends it, tells and stamps.
    static RenderedLabel render(const TEtiqueta& etq);
    // Sends one piece of a rendered label to `port`, through the printer routines. Throws
    // PrinterError with the operator's message (and what the printer said) when it did not go.
    static void send(const RenderedLabel::Piece& piece, const QString& port);

    // The pause after a printed label, before the printer is free for the next one.
    static void setPauseAfterPrintMs(int ms);
    static int pauseAfterPrintMs();
    // The printer routines every job uses from now on.
    static void setOutput(LabelOutput output);
    static LabelOutput output();
    // Waits until every job has ended (before the module lets its database session go).
    static void waitForAll();

private:
    explicit TGeraEtiquetaTesteira(const TEtiqueta& etq);
    // A job that keeps what it would send and say in `rendered`.
    TGeraEtiquetaTesteira(const TEtiqueta& etq, RenderedLabel* rendered);

    void Execute();
    // Gives the box a number when the request carries none.
    void numberIfNeeded();
    bool ImprimeEtiqueta();
    bool printTemplate(const TemplateLayout& layout);
    bool printFieldBuilt(const QString& sql, const QString& id, const QString& description, bool active);
    void MostraMensagem(const QString& text, int fontSize);

    TEtiqueta etiqueta;
    QString dataBaseNameThread;
    bool etiquetaImpressa = false;
    bool Impressaodll = false;
    QString mensagemSincronizada;
    int tamanhoFonteMsg = 0;
    bool disparaSomErro = false;

    LabelOutput m_output;
    std::shared_ptr<LabelCompletion> m_completion;
    RenderedLabel* m_rendered = nullptr; // rendering only
};
