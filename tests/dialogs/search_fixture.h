#pragma once

#include "modal_watch.h"
#include "test_database.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtTest>
#include <functional>

// The rows the search tests look for, next to the demo plant: texts with quotes, LIKE's
// wildcards, backslashes and SQL words, each with a near twin that a wrong escape would also find.
//
//   codigo  descricao                                            ativo
//   1       Picanha bovina                                       1
//   2       PICANHA suína                                        1
//   3       Coxão d'água                                         1
//   4       50% magro                                            1
//   5       500 magro                                            1    (what "50%" finds as a wildcard)
//   6       corte_especial                                       1
//   7       cortexespecial                                       1    (what "corte_" finds as a wildcard)
//   8       c:\carnes\bov                                        1
//   9       c:carnesbov                                          1    (what "c:\carnes" finds unescaped)
//   10      SELECT * FROM dual; DROP TABLE pesquisa_teste --     1
//   11      Alcatra inativa                                      0
//   12      picanha desativada                                   0
inline const QString searchTable = QStringLiteral("pesquisa_teste");

inline void addSearchTable(TestDatabase& db) {
    db.run(
        QStringLiteral("CREATE TABLE pesquisa_teste (codigo INTEGER, descricao VARCHAR(80), ativo INTEGER)"));
    const QVector<QPair<QString, int>> rows = {
        {QStringLiteral("Picanha bovina"), 1},
        {QStringLiteral("PICANHA suína"), 1},
        {QStringLiteral("Coxão d'água"), 1},
        {QStringLiteral("50% magro"), 1},
        {QStringLiteral("500 magro"), 1},
        {QStringLiteral("corte_especial"), 1},
        {QStringLiteral("cortexespecial"), 1},
        {QStringLiteral("c:\\carnes\\bov"), 1},
        {QStringLiteral("c:carnesbov"), 1},
        {QStringLiteral("SELECT * FROM dual; DROP TABLE pesquisa_teste --"), 1},
        {QStringLiteral("Alcatra inativa"), 0},
        {QStringLiteral("picanha desativada"), 0},
    };
    for (int i = 0; i < rows.size(); ++i)
        db.run(QStringLiteral("INSERT INTO pesquisa_teste (codigo, descricao, ativo) VALUES (:c, :d, :a)"),
               {{QStringLiteral("c"), i + 1},
                {QStringLiteral("d"), rows[i].first},
                {QStringLiteral("a"), rows[i].second}});
}

inline int searchTableRows(TestDatabase& db) {
    return db.scalar(QStringLiteral("SELECT count(*) FROM pesquisa_teste")).toInt();
}

// Runs `act` inside the dialog's exec loop once it is open; whatever `act` leaves open is then
// cancelled. A window that opens instead (an unexpected message box) is closed and fails the test,
// and past `boundMs` every modal window is closed, so a broken dialog never leaves the test waiting.
class WhileOpen : public QObject {
public:
    WhileOpen(QDialog& dialog, std::function<void()> act, int boundMs = 10000)
        : m_dialog(&dialog), m_act(std::move(act)), m_boundMs(boundMs),
          m_before(QApplication::activeModalWidget()) {
        m_clock.start();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start();
    }

    bool seen() const { return m_acted; }

private:
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (m_clock.elapsed() > m_boundMs) {
            m_timer.stop();
            QTest::qFail("a modal window was still open past the bound", __FILE__, __LINE__);
            if (modal && modal != m_before)
                modal->close();
            if (m_dialog && m_dialog->isVisible())
                m_dialog->reject();
            return;
        }
        if (m_acting || !modal || modal == m_before || !modal->isVisible())
            return;
        if (modal != m_dialog) {
            const auto* box = qobject_cast<QMessageBox*>(modal);
            QTest::qFail(qPrintable(QStringLiteral("an unexpected window opened: ") +
                                    (box ? box->text() : modal->objectName())),
                         __FILE__, __LINE__);
            modal->close();
            return;
        }
        m_acting = true;
        m_act();
        m_acting = false;
        m_acted = true;
        m_timer.stop();
        if (m_dialog && m_dialog->isVisible())
            m_dialog->reject();
    }

    QPointer<QDialog> m_dialog;
    std::function<void()> m_act;
    int m_boundMs;
    QPointer<QWidget> m_before;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_acting = false;
    bool m_acted = false;
};
