#include "arguments.h"

#include "plant_session.h"

#include "host_defaults.h"
#include "module_settings.h"

#include <QHash>

namespace {

const QString kHelp = QStringLiteral("help");

struct OptionText {
    QString valueName; // empty for a flag
    QString description;
};

// Every option of every command means the same wherever it appears, so its text is written once.
const QHash<QString, OptionText>& optionTexts() {
    static const QHash<QString, OptionText> texts = {
        {QStringLiteral("--db"),
         {QStringLiteral("BANCO"),
          QStringLiteral("o banco de dados da planta: um arquivo, ou um servidor (postgresql://… ou host=… "
                         "dbname=…); sem --db, o [connection] postgres ou database das configurações")}},
        {QStringLiteral("--user"),
         {QStringLiteral("NOME"), QStringLiteral("o usuário do banco (por padrão o login em maiúsculas)")}},
        {QStringLiteral("--demo"),
         {QString(), QStringLiteral("acrescenta a planta de demonstração e mostra uma leitura aceita "
                                    "por linha")}},
        {QStringLiteral("-c"), {QStringLiteral("COMANDO"), QStringLiteral("um comando no dialeto Oracle")}},
        {QStringLiteral("-f"),
         {QStringLiteral("ARQUIVO"), QStringLiteral("um arquivo de comandos, executados como uma unidade")}},
        {QStringLiteral("--param"),
         {QStringLiteral("NOME=VALOR"),
          QStringLiteral("um parâmetro, repetível: número, date:dd/mm/aaaa[ hh:mm:ss] ou texto")}},
        {QStringLiteral("--modeless"),
         {QString(), QStringLiteral("abre a janela não modal e segue até ela ser fechada")}},
        {QStringLiteral("--language"),
         {QStringLiteral("N"), QStringLiteral("o idioma da sessão (padrão 1)")}},
        {QStringLiteral("--line"), {QStringLiteral("ID"), QStringLiteral("a linha de produção")}},
        {QStringLiteral("--box"),
         {QStringLiteral("N"), QStringLiteral("o número da caixa (os zeros à esquerda não contam)")}},
        {QStringLiteral("--failed"),
         {QString(), QStringLiteral("só as etiquetas que não saíram: deixadas de lado, ou na fila após uma falha")}},
        {QStringLiteral("--png"), {QStringLiteral("ARQUIVO"), QStringLiteral("o arquivo PNG da imagem da etiqueta")}},
        {QStringLiteral("--limit"), {QStringLiteral("N"), QStringLiteral("quantas mostrar, as mais novas (padrão 50)")}},
        {QStringLiteral("--count"),
         {QStringLiteral("N"), QStringLiteral("quantas leituras enviar (padrão: todas)")}},
        {QStringLiteral("--interval"),
         {QStringLiteral("MS"),
          QStringLiteral("pausa entre uma resposta e a leitura seguinte, em milissegundos (padrão 0)")}},
        {QStringLiteral("--sql"),
         {QStringLiteral("COMANDO"),
          QStringLiteral("a consulta cujas linhas a pesquisa oferece (a 1ª coluna é a devolvida, a 2ª a "
                         "pesquisada)")}},
        {QStringLiteral("--multi"),
         {QString(), QStringLiteral("deixa marcar várias linhas (a consulta traz a coluna SEL)")}},
        {QStringLiteral("--find"),
         {QStringLiteral("TEXTO"),
          QStringLiteral("pesquisa este texto como se fosse digitado; uma única linha encontrada é "
                         "devolvida na hora")}},
        {QStringLiteral("--file"),
         {QStringLiteral("LEITURAS"),
          QStringLiteral("envia as linhas deste arquivo, uma leitura por linha, em vez das pré-etiquetas "
                         "(na linha Aplipack, uma mensagem da esteira por linha)")}},
        {QStringLiteral("--connect-wait"),
         {QStringLiteral("MS"),
          QStringLiteral("quanto esperar a estação abrir as portas, se conectar ou (Asuan) ficar livre "
                         "para uma caixa, em milissegundos (padrão 60000)")}},
        {QStringLiteral("--no-read"),
         {QString(), QStringLiteral("a primeira caixa passa sem leitura: a esteira envia \"NO LEIDO\"")}},
        {QStringLiteral("--reader-packet"),
         {QStringLiteral("TEXTO"),
          QStringLiteral("o leitor envia só este pacote (entre os textos de início e fim da estação), "
                         "por exemplo um de 24 caracteres")}},
        {QStringLiteral("--weight"),
         {QStringLiteral("KG"), QStringLiteral("o peso na balança durante --reader-packet (padrão 20)")}},
        {QStringLiteral("--drop-every"),
         {QStringLiteral("S"),
          QStringLiteral("entre as caixas, a cada S segundos a ligação com a estação cai e volta após "
                         "--down-for")}},
        {QStringLiteral("--down-for"),
         {QStringLiteral("S"), QStringLiteral("quantos segundos a ligação fica fora a cada queda")}},
        {QStringLiteral("--scale-every"),
         {QStringLiteral("MS"),
          QStringLiteral("a balança envia uma mensagem a cada MS milissegundos (padrão 100)")}},
        {QStringLiteral("--frame-start"),
         {QStringLiteral("C"),
          QStringLiteral(
              "o código do caractere de início da mensagem da balança, 0 sem (padrão: o da estação)")}},
        {QStringLiteral("--frame-end"),
         {QStringLiteral("C"),
          QStringLiteral(
              "o código do caractere de fim da mensagem da balança, 0 sem (padrão: o da estação)")}},
        {QStringLiteral("--frame-length"),
         {QStringLiteral("N"),
          QStringLiteral("o tamanho do texto da mensagem da balança, 0 livre (padrão: o da estação)")}},
        {QStringLiteral("--weight-pos"),
         {QStringLiteral("P"),
          QStringLiteral("a posição do peso na mensagem da balança, de 1 (padrão: a da estação)")}},
        {QStringLiteral("--weight-size"),
         {QStringLiteral("N"), QStringLiteral("os dígitos do peso (padrão: os da estação)")}},
        {QStringLiteral("--decimals"),
         {QStringLiteral("N"),
          QStringLiteral("as casas decimais implícitas do peso (padrão: as da estação)")}},
        {QStringLiteral("--stable-char"),
         {QStringLiteral("X"), QStringLiteral("o caractere de peso estável (padrão: o da estação)")}},
        {QStringLiteral("--stable-pos"),
         {QStringLiteral("P"),
          QStringLiteral("a posição do caractere de estabilidade, 0 sem (padrão: a da estação)")}},
    };
    return texts;
}

// "--db" and "-c" as QCommandLineParser names them.
QString bareName(const QString& option) {
    QString name = option;
    while (name.startsWith(u'-'))
        name.remove(0, 1);
    return name;
}

} // namespace

const QList<CommandInfo>& stationCommands() {
    static const QList<CommandInfo> commands = {
        {QStringLiteral("db init"),
         QStringLiteral("--db BANCO [--demo] [--user NOME]"),
         QStringLiteral("cria o banco de dados do host"),
         {QStringLiteral("--db"), QStringLiteral("--user")},
         {QStringLiteral("--demo")}},
        {QStringLiteral("sql"),
         QStringLiteral("[--db BANCO] (-c COMANDO | -f ARQUIVO) [--param NOME=VALOR ...] [--user NOME]"),
         QStringLiteral("executa comandos no dialeto Oracle pelo código de sessão do módulo"),
         {QStringLiteral("--db"), QStringLiteral("-c"), QStringLiteral("-f"), QStringLiteral("--param"),
          QStringLiteral("--user")},
         {}},
        {QStringLiteral("open"),
         QStringLiteral("[--db BANCO] [--modeless] [--language N] [--user NOME]"),
         QStringLiteral("a partida do host, depois a janela da estação"),
         {QStringLiteral("--db"), QStringLiteral("--language"), QStringLiteral("--user")},
         {QStringLiteral("--modeless")}},
        {QStringLiteral("run"),
         QStringLiteral("[--db BANCO] --line ID [--user NOME]"),
         QStringLiteral("a partida do host, depois o ciclo de produção da linha sem janela; "
                        "SIGINT/SIGTERM o encerra"),
         {QStringLiteral("--db"), QStringLiteral("--line"), QStringLiteral("--user")},
         {}},
        {QStringLiteral("labels"),
         QStringLiteral("[--db BANCO] [--failed] [--box N] [--limit N] [--user NOME]"),
         QStringLiteral("lista o diário de etiquetas, as mais novas primeiro: caixa, impressora, situação, "
                        "tentativas e o último erro"),
         {QStringLiteral("--db"), QStringLiteral("--box"), QStringLiteral("--limit"), QStringLiteral("--user")},
         {QStringLiteral("--failed")}},
        {QStringLiteral("reprint"),
         QStringLiteral("[--db BANCO] --box N [--user NOME]"),
         QStringLiteral("põe a etiqueta da caixa de novo na fila da sua impressora, como reimpressão do usuário; "
                        "a estação a envia"),
         {QStringLiteral("--db"), QStringLiteral("--box"), QStringLiteral("--user")},
         {}},
        {QStringLiteral("label"),
         QStringLiteral("[--db BANCO] --box N --png ARQUIVO [--user NOME]"),
         QStringLiteral("desenha a etiqueta da caixa como a impressora a imprime (textos, caixas, linhas e "
                        "códigos de barras) num arquivo PNG"),
         {QStringLiteral("--db"), QStringLiteral("--box"), QStringLiteral("--png"), QStringLiteral("--user")},
         {}},
        {QStringLiteral("search"),
         QStringLiteral("[--db BANCO] --sql COMANDO [--multi] [--find TEXTO] [--user NOME]"),
         QStringLiteral("abre a pesquisa sobre uma consulta e mostra os valores escolhidos, um por linha "
                        "(nada, com saída 1, se cancelada)"),
         {QStringLiteral("--db"), QStringLiteral("--sql"), QStringLiteral("--find"),
          QStringLiteral("--user")},
         {QStringLiteral("--multi")}},
        {QStringLiteral("simulate"),
         QStringLiteral(
             "[--db BANCO] --line ID [--count N] [--interval MS] [--file LEITURAS] [--user NOME]\n"
             "         [--drop-every S --down-for S] [Aplipack: --no-read]\n"
             "         [Aplipack, Asuan, balança e leitor: --connect-wait MS]\n"
             "         [balança e leitor: --reader-packet TEXTO [--weight KG] --scale-every MS\n"
             "          --frame-start C --frame-end C --frame-length N --weight-pos P\n"
             "          --weight-size N --decimals N --stable-char X --stable-pos P]"),
         QStringLiteral("faz o papel dos equipamentos da linha (esteira Torfresma ou Aplipack, PLC Asuan, "
                        "leitor e balança): envia as caixas à estação e mostra as respostas ou os registros"),
         {QStringLiteral("--db"), QStringLiteral("--line"), QStringLiteral("--count"),
          QStringLiteral("--interval"), QStringLiteral("--file"), QStringLiteral("--user"),
          QStringLiteral("--connect-wait"), QStringLiteral("--drop-every"), QStringLiteral("--down-for"),
          QStringLiteral("--reader-packet"), QStringLiteral("--weight"),
          QStringLiteral("--scale-every"), QStringLiteral("--frame-start"), QStringLiteral("--frame-end"),
          QStringLiteral("--frame-length"), QStringLiteral("--weight-pos"), QStringLiteral("--weight-size"),
          QStringLiteral("--decimals"), QStringLiteral("--stable-char"), QStringLiteral("--stable-pos")},
         {QStringLiteral("--no-read")}},
    };
    return commands;
}

const CommandInfo* findCommand(const QString& name) {
    for (const CommandInfo& c : stationCommands())
        if (c.name == name)
            return &c;
    return nullptr;
}

QString programUsage() {
    QString text = QStringLiteral("uso: station COMANDO [opções]\n\ncomandos:\n");
    for (const CommandInfo& c : stationCommands())
        text += QStringLiteral("  station %1 %2\n      %3\n").arg(c.name, c.synopsis, c.summary);
    text += QStringLiteral("\n`station COMANDO --help` mostra as opções de um comando.");
    return text;
}

QString commandUsage(const QString& command) {
    const CommandInfo* info = findCommand(command);
    if (!info)
        return programUsage();
    QList<QPair<QString, QString>> rows;
    for (const QString& option : info->valued + info->flags) {
        const OptionText text = optionTexts().value(option);
        const bool takesValue = info->valued.contains(option);
        rows.append({option + (takesValue ? u' ' + (text.valueName.isEmpty() ? QStringLiteral("VALOR")
                                                                             : text.valueName)
                                          : QString()),
                     text.description});
    }
    rows.append({QStringLiteral("-h, --help"), QStringLiteral("mostra este uso")});
    qsizetype width = 0;
    for (const auto& row : rows)
        width = qMax(width, row.first.size());
    QString text =
        QStringLiteral("uso: station %1 %2\n%3\n\nopções:\n").arg(info->name, info->synopsis, info->summary);
    for (const auto& row : rows)
        text += QStringLiteral("  %1  %2\n").arg(row.first.leftJustified(width), row.second);
    return text.trimmed();
}

Arguments::Arguments(const QString& command, const QStringList& args)
    : m_parser(std::make_unique<QCommandLineParser>()), m_usage(commandUsage(command)) {
    const CommandInfo* info = findCommand(command);
    if (!info)
        throw UsageError(QStringLiteral("comando desconhecido: %1").arg(command), programUsage());
    for (const QString& option : info->valued)
        m_parser->addOption(QCommandLineOption(bareName(option), QString(), QStringLiteral("valor")));
    for (const QString& option : info->flags)
        m_parser->addOption(QCommandLineOption(bareName(option)));
    m_parser->addOption(QCommandLineOption(QStringList{QStringLiteral("h"), kHelp}));

    const bool parsed = m_parser->parse(QStringList{QStringLiteral("station")} + args);
    if (m_parser->isSet(kHelp))
        throw HelpRequested(m_usage);
    // An option given last without its value is said plainly; every other fault as the tools say it.
    if (!parsed && m_parser->unknownOptionNames().isEmpty() && !args.isEmpty() &&
        info->valued.contains(args.last()))
        throw error(QStringLiteral("a opção %1 precisa de um valor").arg(args.last()));
    if (const QString problem = commandLineProblem(*m_parser, parsed); !problem.isEmpty())
        throw error(problem);
}

Arguments::~Arguments() = default;

bool Arguments::has(const QString& option) const {
    return m_parser->isSet(bareName(option));
}

QString Arguments::value(const QString& option, const QString& fallback) const {
    return has(option) ? m_parser->value(bareName(option)) : fallback;
}

QString Arguments::required(const QString& option) const {
    if (!has(option) || value(option).isEmpty())
        throw error(QStringLiteral("falta a opção %1").arg(option));
    return value(option);
}

QStringList Arguments::values(const QString& option) const {
    return m_parser->values(bareName(option));
}

int Arguments::number(const QString& option, int fallback, int minimum) const {
    if (!has(option))
        return fallback;
    bool ok = false;
    const int n = value(option).toInt(&ok);
    if (!ok || n < minimum)
        throw error(QStringLiteral("%1 espera um número inteiro a partir de %2, não '%3'")
                        .arg(option)
                        .arg(minimum)
                        .arg(value(option)));
    return n;
}

QString Arguments::database() const {
    if (has(QStringLiteral("--db")))
        return required(QStringLiteral("--db"));
    const QString configured = hostSettings().database();
    if (configured.isEmpty())
        throw error(
            QStringLiteral("falta a opção --db (ou [connection] postgres ou database nas configurações)"));
    return configured;
}

QString Arguments::user() const {
    const QString login = value(QStringLiteral("--user"));
    return login.isEmpty() ? defaultDatabaseUser() : login.toUpper();
}

UsageError Arguments::error(const QString& message) const {
    return UsageError(message, m_usage);
}
