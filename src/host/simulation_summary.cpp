#include "simulation_summary.h"

#include <algorithm>
#include <cmath>

int SimulationSummary::rejected() const {
    int n = 0;
    for (int c : rejectedByCode)
        n += c;
    return n;
}

void SimulationSummary::print(QTextStream& out, const QString& line, const QString& address,
                              bool interrupted) const {
    if (interrupted)
        out << "Interrompido pelo usuário.\n";
    out << "Resumo (" << line << ", " << address << "):\n"
        << "  leituras enviadas: " << sent << '\n'
        << "  respondidas: " << answered << '\n'
        << "  aceitas: " << accepted << '\n'
        << "  rejeitadas: " << rejected() << '\n';
    for (auto it = rejectedByCode.cbegin(); it != rejectedByCode.cend(); ++it)
        out << "    " << it.key() << ": " << it.value() << '\n';
    if (unknownShape > 0)
        out << "  respostas fora do formato: " << unknownShape << '\n';
    out << "  sem resposta: " << unanswered << '\n'
        << "  tempo da leitura à resposta: p50 " << percentileMs(answerNs, 50) << ", p99 "
        << percentileMs(answerNs, 99) << Qt::endl;
    if (drops > 0)
        out << "  quedas da ligação: " << drops << '\n'
            << "  da volta da ligação à próxima caixa aceita: p50 " << percentileMs(recoveryNs, 50) << ", p99 "
            << percentileMs(recoveryNs, 99) << Qt::endl;
}

QString percentileMs(QList<qint64> ns, double p) {
    if (ns.isEmpty())
        return QStringLiteral("-");
    std::sort(ns.begin(), ns.end());
    const qsizetype rank = std::max<qsizetype>(1, qsizetype(std::ceil(p / 100.0 * double(ns.size()))));
    return QString::number(double(ns[rank - 1]) / 1e6, 'f', 2).replace(u'.', u',') + QStringLiteral(" ms");
}
