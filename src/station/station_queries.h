#pragma once

#include <QString>

// The statements of the station window's queries; the reading thread runs copies of some.
namespace stationsql {

// The lines the station may run: the pseudo-line "TODAS" and the user's active automated lines.
QString Q_Empresa();
// One line by id (:id_linha_producao), with the same conditions and columns, no pseudo-line.
QString Q_LinhaProducao();
// The user's Aplipack lines.
QString Q_ValidaTodasLinhasAplipack();
// The plant parameters of a company (:codigo_empresa).
QString Q_Parametros();
// The station's scale and reader parameters (:NOME_ESTACAO, :CODIGO_EMPRESA).
QString Q_ParametrosProducao();
// The processes of a line (:ID_LINHA_PRODUCAO) whose output weighing is manual.
QString Q_Processo();
// The readings of a day (:data_criacao) and line (:id_linha_producao, 0 for all lines) recorded
// after :id_desde (0 for all of them), newest first.
QString MainTable();

} // namespace stationsql
