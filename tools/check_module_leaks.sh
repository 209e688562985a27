#!/usr/bin/env bash
# Runs module_lifecycle (load, DBSync, station window, a cycle started and stopped, LibExit,
# dlclose; N rounds in one process) under valgrind's memcheck and fails when
#   - a definitely-lost block has a frame of our code in its stack (src/..., or the module itself),
#   - valgrind reports any invalid access (read, write, free, jump...) anywhere: after dlclose a
#     use-after-free of the module's memory may well sit in frames of the toolkit only,
#   - a file descriptor (file, socket, pipe) opened under our code is still open at the end,
#   - module_lifecycle itself fails, or the suppressions file breaks its rules (below).
# It builds nothing; build module_lifecycle first (it comes with the normal build):
#
#   cmake --build build --target module_lifecycle
#   tools/check_module_leaks.sh --build build --rounds 1
#   tools/check_module_leaks.sh --build build --rounds 3     # a leak of ours grows with the rounds
#
# Options: --build DIR (default: build) or --program PATH (module_lifecycle itself), --rounds N
# (default: 1), --log FILE (default: a file in the temporary folder; kept, with the program's own
# output in FILE.out), and anything after -- goes to module_lifecycle (--no-cycle, --module PATH).
# Needs valgrind. On this machine one round takes about 10 s, three rounds about 13 s; CTest runs
# it with two rounds as the test module_leaks.
#
# tools/valgrind-qt.supp holds the suppressions for the toolkit's own caches. Each one must be a
# definite leak whose stack runs from an allocator through toolkit frames and ends at the anchor
# QApplicationPrivate::init (the host's QApplication being set up, before any module is loaded):
# a suppression matches the top of a stack only, so one that ended anywhere else could hide
# frames of ours below it. It may name only allocator functions, that anchor, and objects of Qt,
# fontconfig, glib, libc, ld.so and ICU. This script refuses a file that breaks these rules.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
program=""
rounds=1
log=""
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --log) log="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "uso: $0 [--build DIR | --program ARQUIVO] [--rounds N] [--log ARQUIVO] [-- opções do module_lifecycle]" >&2; exit 2 ;;
  esac
done

program="${program:-$build/tools/module_lifecycle}"
supp="$root/tools/valgrind-qt.supp"
if ! command -v valgrind >/dev/null; then
  echo "check_module_leaks: valgrind não está instalado" >&2
  exit 2
fi
if [ ! -x "$program" ]; then
  echo "check_module_leaks: $program não existe; compile o alvo module_lifecycle" >&2
  exit 2
fi

# --- The suppressions file keeps to its rules -------------------------------------------------------
allowed_fun='^fun:(\*alloc|malloc|calloc|realloc|memalign|posix_memalign|aligned_alloc|strdup|strndup|_Znwm|_Znam|_ZnwmRKSt9nothrow_t|_ZnamRKSt9nothrow_t|_ZnwmSt11align_val_t|_ZnamSt11align_val_t|_ZN19QApplicationPrivate4initEv)$'
allowed_obj='^obj:\*/(libQt6[A-Za-z]*\.so[.0-9*]*|libfontconfig\.so[.0-9*]*|libglib-2\.0\.so[.0-9*]*|libgobject-2\.0\.so[.0-9*]*|libgio-2\.0\.so[.0-9*]*|libc\.so[.0-9*]*|ld-linux[-a-z0-9_]*\.so[.0-9*]*|libicu[a-z]*\.so[.0-9*]*)$'
bad_supp=$(awk -v fun="$allowed_fun" -v obj="$allowed_obj" '
  { line = $0; sub(/^[ \t]+/, "", line); sub(/[ \t]+$/, "", line) }
  line == "" || line ~ /^#/ { next }
  line == "{" { inside = 1; n = 0; last = ""; next }
  line == "}" {
    # The stack must end at an anchor: everything above it is then the toolkit own.
    if (last != "fun:_ZN19QApplicationPrivate4initEv")
      print FILENAME ":" NR ": a pilha não termina na âncora fun:_ZN19QApplicationPrivate4initEv"
    inside = 0; next
  }
  !inside { print FILENAME ":" NR ": fora de um bloco: " line; next }
  { n++ }
  n == 1 { next } # the name
  n == 2 { if (line != "Memcheck:Leak") print FILENAME ":" NR ": só Memcheck:Leak: " line; next }
  n == 3 { if (line != "match-leak-kinds: definite") print FILENAME ":" NR ": só match-leak-kinds: definite: " line; next }
  { last = line }
  line == "..." { next }
  line ~ fun || line ~ obj { next }
  { print FILENAME ":" NR ": quadro não permitido: " line }
' "$supp")
if [ -n "$bad_supp" ]; then
  echo "check_module_leaks: $supp foge às regras:" >&2
  echo "$bad_supp" >&2
  exit 1
fi

# --- The run ----------------------------------------------------------------------------------------
if [ -z "$log" ]; then
  log="$(mktemp "${TMPDIR:-/tmp}/module_leaks.XXXXXX")"
fi
set +e
valgrind -v --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
  --track-fds=yes --keep-debuginfo=yes --num-callers=50 --fullpath-after= \
  --suppressions="$supp" --log-file="$log" \
  "$program" --rounds "$rounds" "${extra[@]}" >"$log.out" 2>&1
status=$?
set -e

# --- What valgrind found ----------------------------------------------------------------------------
# Records are the blank-line separated blocks of the log; frames of our code carry a source path
# under src/ (the module's debug information is kept after dlclose) or the module's file name.
report=$(awk '
  /^--[0-9]+--/ { next }
  { sub(/^==[0-9]+== ?/, "") }
  function flush() {
    if (block == "") return
    if (header ~ /are definitely lost in loss record/) {
      definite++
      if (block ~ /\/src\/[a-z_]+\/[^\/:]+\.(cpp|h):[0-9]+\)/ || block ~ /libproducao_automatica/) {
        ours++
        printf "OURS\n%s\n", block
      } else {
        printf "TOOLKIT %s\n", header
      }
    } else if (header ~ /^(Invalid (read|write|free)|Mismatched free|Jump to the invalid address|Process terminating|Source and destination overlap|Argument .* of function)/) {
      invalid++
      printf "INVALID\n%s\n", block
    } else if (header ~ /^Open (file descriptor|AF_[A-Z0-9]+ socket|pipe)/) {
      if (block ~ /\/src\/[a-z_]+\/[^\/:]+\.(cpp|h):[0-9]+\)/ || block ~ /libproducao_automatica/) {
        fds++
        printf "FD\n%s\n", block
      }
    } else if (header ~ /^(Conditional jump|Use of uninitialised|Syscall param)/) {
      printf "UNINIT %s\n", header
    }
    block = ""; header = ""
  }
  /^$/ { flush(); next }
  { if (block == "") header = $0; block = block $0 "\n" }
  END { flush(); printf "COUNTS %d %d %d %d\n", definite + 0, ours + 0, invalid + 0, fds + 0 }
' "$log")
read -r _ definite_records our_records invalid_records our_fds < <(grep '^COUNTS' <<<"$report")

summary_line() { grep -E "^==[0-9]+== +$1" "$log" | tail -1 | sed -E 's/^==[0-9]+== +//'; }
echo "module_lifecycle --rounds $rounds ${extra[*]}: saída $status"
sed 's/^/  /' "$log.out" | grep -v -e 'XDG_RUNTIME_DIR' -e 'propagateSizeHints' || true
if grep -q "All heap blocks were freed" "$log"; then
  echo "valgrind: todos os blocos foram liberados"
else
  for kind in "definitely lost:" "indirectly lost:" "possibly lost:" "still reachable:" "suppressed:"; do
    echo "valgrind: $(summary_line "$kind")"
  done
fi
echo "valgrind: $(summary_line 'ERROR SUMMARY:')"
echo "registros definitivamente perdidos: $definite_records (com quadro do nosso código: $our_records)"
echo "acessos inválidos: $invalid_records"
echo "descritores abertos pelo nosso código ainda abertos no fim: $our_fds"
used=$(grep -E '^--[0-9]+-- used_suppression:' "$log" | sed -E 's/^--[0-9]+-- used_suppression: +//' || true)
echo "supressões usadas: ${used:-nenhuma}"
echo "log: $log"

failed=0
if [ "$status" -ne 0 ]; then
  echo "FALHA: module_lifecycle terminou com $status"
  failed=1
fi
if [ "$our_records" -ne 0 ] || [ "$invalid_records" -ne 0 ] || [ "$our_fds" -ne 0 ]; then
  echo "FALHA: vazamentos do nosso código, acessos inválidos ou descritores abertos:"
  awk '/^(OURS|INVALID|FD)$/ { show = 1; print "----"; next } /^(TOOLKIT|UNINIT|COUNTS)/ { show = 0 } show' <<<"$report" | head -200
  failed=1
fi
if grep -q '^UNINIT' <<<"$report"; then
  echo "aviso: valores não inicializados (veja o log):"
  grep '^UNINIT' <<<"$report" | sed 's/^UNINIT /  /'
fi
if grep -q '^TOOLKIT' <<<"$report"; then
  echo "aviso: vazamentos só do toolkit, sem supressão (não contam como nossos):"
  grep '^TOOLKIT' <<<"$report" | sed 's/^TOOLKIT /  /'
fi
if ! grep -qE "LEAK SUMMARY|All heap blocks were freed" "$log"; then
  echo "FALHA: o log do valgrind não tem o resumo de vazamentos"
  failed=1
fi
exit $failed
