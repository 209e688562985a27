#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// A request for one label: where it prints, with which layout, and the box's data that the
// layout's query receives as parameters. A field the caller does not set is zero, false, empty or
// null. The job copies it and owns its copy.
struct TEtiqueta {
    QString numeroCaixa;             // empty: the job numbers the box
    QString portaImpressora;         // the printer's port name
    bool usaSpoolImpressora = false; // no printer queue; field-built labels go to the spooler
    double idLayoutImpressao = 0;
    QString dataBaseName; // blank: the shared session
    double idLinhaProducao = 0;
    QVariant codigoEmpresa; // the company when the line gives none

    // The box's data, as the layout's parameters.
    QVariant idLoteEntrada;
    QVariant idIdioma;
    QDateTime dataImpressa;
    QDateTime dataProducao;
    QDateTime dataValidade;
    QVariant dataAbate;
    double pesoLiquido = 0;
    double pesoBruto = 0;
    double taraCaixa = 0;
    double taraEmbalagem = 0;
    int qtdPC = 0;
    double numeroLote = 0;
    QString codigoProduto;
    double sequencialProduto = 0;
    QVariant codigoProdutoSimilar;
    QVariant sequencialProdutoSimilar;
    QVariant codigoCliente;
    QString codigoFabricaCodBar;
    QVariant idTabelaPcp;
    QVariant idItemTabelaPcp;
    QVariant idCarcacaPesagem;
    QString cracha;
    QVariant idPallet;
    QVariant idGancheira;
    int banda = 0;
    QString rastreabilidade;

    // A copy that shares no text or date with this one: the job's thread owns it alone (the
    // reference counts of Qt's shared data are invisible to the thread checker in CI).
    TEtiqueta detached() const;
};
