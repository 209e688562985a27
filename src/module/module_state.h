#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class TDataModule_Library;
class TF_Erro;
class TF_PesquisaGlobal;
class TF_PesquisaGlobal2;
class TF_PesquisaGlobal5;
class TF_PesquisaGlobal5Report;
class TF_ProducaoAutomatizada;
struct sqlite3;

// The module-wide objects. They are created when the library is loaded, in this order, and freed
// by LibExit in the same order.
extern TF_PesquisaGlobal* F_PesquisaGlobal;
extern TF_PesquisaGlobal2* F_PesquisaGlobal2;
extern TF_PesquisaGlobal5* F_PesquisaGlobal5;
extern TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report;
extern TF_Erro* F_Erro;
extern TDataModule_Library* DataModule_Library;
extern QPointer<TF_ProducaoAutomatizada> F_ProducaoAutomatizada;

namespace module {

// The start-up routine (the library's load): creates the module-wide objects.
void InitializeModule();
// The module's session takes over the host's connection and its parameters, and sets the language.
void DBSync(sqlite3* handle);
// The same for a plant's PostgreSQL server: the module opens a connection of its own from the
// host's connection text (libpq cannot share the host's) and the host's session parameters
// ("USER NAME", "LANGUAGE", "DEFAULT COMPANY"), and refuses a database without this program's
// host schema. Throws DatabaseError.
void DBSyncServer(const QString& connectionText, const QStringList& params);
// A new station window, shown modal (after the clock check) or modeless.
void Ex_F_ProducaoAutomatizada(bool modal);
// Frees the module-wide objects.
void LibExit();
// Runs the production cycle of a line without a window until SIGINT/SIGTERM; 0 after a normal
// stop, 1 when the cycle ended with an error, 2 when it could not start.
int RunStationHeadless(int lineId);
// Opens the report search dialog on `sql` (ticking when `multiple`) and returns the chosen values,
// nullopt when cancelled. With `find` the search starts as if that text had been typed; without a
// display a search that does not end on a single row is cancelled instead of waiting.
std::optional<QStringList> OpenSearchDialog(const QString& sql, bool multiple,
                                            const std::optional<QString>& find);

// What each of the steps above created and freed, in order ("create F_Erro", "free F_Erro"...),
// for the checks of the load and release order.
QStringList& lifecycleLog();

// The modal opening's clock check: the clocks are more than 3 hours apart either way.
bool clocksTooFarApart(double serverDays, double localDays);

// Shows the window: modeless at once; modal only when the server's clock is within 3 hours of the
// local one, else a warning and no window. The window is freed when a modal opening returns.
void ShowStationWindow(TF_ProducaoAutomatizada* window, bool modal);

} // namespace module
