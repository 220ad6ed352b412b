#!/usr/bin/env bash
# Compiles velkaron.hpp, warnings as errors, as C++17 and C++20 with MinGW
# GCC and with clang for the MinGW target (velkaron.hpp with and without
# velkaron_events.hpp): alone, after <windows.h> with the usual trimming
# macros, after velkaron.h, with velkaron.h's earlier names undefined, and
# declared without dllimport. Then compiles the
# misuses the API rules out and requires each to fail for its own reason,
# (The README's C++ program is compiled and run by tests/sdk/run_readme_examples.sh.)
# Usage: check_hpp.sh <work dir> <source dir> <mingw g++> [clang]
set -u
work=$1 root=$(cd "$2" && pwd) gxx=$3 clang=${4:-}
inc=$root/include
case "$clang" in *NOTFOUND) clang="" ;; esac
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

failures=0
checks=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A translation unit that uses every part of the API.
cat > uses.cpp <<'SRC'
#include <velkaron_events.hpp>
#include <velkaron.hpp>
#include <velkaron_events.hpp>
namespace {
[[maybe_unused]] int Everything() {
    using namespace velkaron;
    CounterBoard counter(1, 64, 64, 64);
    counter.notify_sampling_stop();
    counter.notify_count_up(0, 0, 10);
    counter.notify_timer(std::chrono::duration<std::int16_t, std::milli>(100));
    auto acq = counter.sampling(3, 1024, stop_when_full);
    acq.start();
    std::vector<std::int32_t> values(3 * 16);
    ReadResult r = acq.read_oldest(values, Read::Exact);
    on_every(acq, 100, [](Acquisition<Policy::StopWhenFull>& a, std::uint32_t) { a.stop(); });
    std::vector<std::int32_t> all;
    ReadSummary s = acq.read_all_available(all);
    s = acq.drain([](const Frames& f) { (void)f[0][0]; });
    Accounting a = accounting(acq);
    RingState st = acq.state();
    Counts c = acq.counts();
    CounterBoard other(3);
    auto moved = other.sampling(1, 8, stop_when_full);
    acq = std::move(moved);
    std::optional<Event> e = EventQueue(counter, Queue::SamplingStop).take_newest().event;
    std::vector<Event> es = EventQueue(counter, count_up_queue(2)).take_oldest(4);
    DioBoard dio(2);
    auto in = dio.input(4096, overwrite);
    ReadResult n = in.read_newest(span<std::int32_t>(values.data(), values.size()));
    on_every(in, 10, [](DioInput<Policy::Overwrite>&, std::uint32_t) {},
             [](std::int16_t, std::int16_t, std::uint32_t, void*) { return 0; });
    Accounting ai = accounting(in, 5);
    auto out = dio.output(std::vector<std::int32_t>{1, 2}, 2, 0);
    OutputProgress p = out.progress();
    DioBoard dio2(4);
    auto out2 = dio2.output(std::vector<std::int32_t>{3}, 1, 1);
    out = std::move(out2);
    Edge ed = dio.take_edge(3);
    const Pumped pumped = pump(std::chrono::milliseconds(1));
    bool done = pump_until([] { return true; }, std::chrono::milliseconds(5));
    std::error_code ec = errc::busy;
    return static_cast<int>(r.count() + n.count() + s.frames + a.not_stored + ai.unread + c.fill + p.count +
                            es.size() + pumped.messages) +
           static_cast<int>(st) + ed.count + (e ? 1 : 0) + (done ? 1 : 0) + ec.value();
}
} // namespace
SRC
# <name> <source> <compiler and flags...>: runs in the background, four at a
# time; collect() reports the failures.
compiled=()
compile() {
  local name=$1 src=$2; shift 2
  checks=$((checks + 1))
  compiled+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
  ( if "$@" -I"$inc" -fsyntax-only "$src" 2> "$name.err"; then echo ok > "$name.status"
    else echo "$*" > "$name.status"; fi ) &
}
collect() {
  wait
  for name in "${compiled[@]}"; do
    if [ "$(cat "$name.status" 2>/dev/null)" != ok ]; then
      fail "$name: $(cat "$name.status" 2>/dev/null)"; sed 's/^/    /' "$name.err" | head -40
    fi
  done
  compiled=()
}

strict=(-Wall -Wextra -Werror -pedantic -Wshadow -Wconversion -Wsign-conversion)
{ echo '#define WIN32_LEAN_AND_MEAN'; echo '#define NOMINMAX'; echo '#include <windows.h>'; cat uses.cpp; } > after_windows.cpp
{ echo '#define VELKARON_NO_DLLIMPORT'; cat uses.cpp; } > no_dllimport.cpp
{ echo '#include <velkaron.h>'; cat uses.cpp; } > after_c_header.cpp
cat > core_alone.cpp <<'SRC'
#include <velkaron.hpp>
[[maybe_unused]] static int CoreAlone() {
    velkaron::CounterBoard board(1);
    auto acq = board.sampling(1, 8, velkaron::overwrite);
    std::vector<std::int32_t> v(8);
    return static_cast<int>(acq.counts().fill + acq.read_newest(v).count());
}
SRC
# The C header's earlier names of the message and queue numbers, undefined:
# the C++ API is built on the current names alone.
earlier=$(sed -n '/Earlier names/,/^$/p' "$inc/velkaron.h" | sed -n 's/^#define \([A-Z0-9_]*\).*/\1/p')
[ -n "$earlier" ] || fail "velkaron.h: no earlier names found to undefine"
{ echo '#include <velkaron.h>'; for m in $earlier; do echo "#undef $m"; done; cat uses.cpp; } > current_names.cpp

compilers=("gxx:$gxx")
if [ -n "$clang" ]; then
  # clang finds no C++ library for the MinGW target by itself: the MinGW
  # GCC's libstdc++ headers are the ones that target uses.
  cxxinc=$("$gxx" -x c++ -E -v /dev/null 2>&1 | sed -n '/#include <...> search starts here:/,/End of search list./p' |
           grep '^ ' | grep '/c++' | sed 's/^ /-isystem /' | tr '\n' ' ')
  compilers+=("clang:$clang --target=x86_64-w64-mingw32 $cxxinc")
else
  echo "note: clang not found, only GCC checks the header"
fi
for entry in "${compilers[@]}"; do
  cname=${entry%%:*}
  read -r -a cc <<< "${entry#*:}"
  for std in c++17 c++20; do
    compile "${cname}_${std}" uses.cpp "${cc[@]}" -x c++ -std=$std "${strict[@]}"
    compile "${cname}_${std}_after_windows" after_windows.cpp "${cc[@]}" -x c++ -std=$std "${strict[@]}"
    compile "${cname}_${std}_no_dllimport" no_dllimport.cpp "${cc[@]}" -x c++ -std=$std "${strict[@]}"
    compile "${cname}_${std}_after_c_header" after_c_header.cpp "${cc[@]}" -x c++ -std=$std "${strict[@]}"
    compile "${cname}_${std}_current_names" current_names.cpp "${cc[@]}" -x c++ -std=$std "${strict[@]}"
    compile "${cname}_${std}_core_alone" core_alone.cpp "${cc[@]}" -x c++ -std=$std "${strict[@]}"
  done
done

collect

# <name> <expected text in the diagnostics> <body of a function> [header]:
# the body must fail to compile (warnings are errors), naming the reason.
must_not_compile() {
  local name=$1 expect=$2 body=$3 header=${4:-velkaron_events.hpp}
  checks=$((checks + 1))
  printf '#include <%s>\nvoid misuse(velkaron::CounterBoard& board, velkaron::DioBoard& dio) {\n (void)board; (void)dio;\n %s\n}\n' \
    "$header" "$body" > "$name.cpp"
  if "$gxx" -x c++ -std=c++17 -Wall -Werror -I"$inc" -fsyntax-only "$name.cpp" 2> "$name.err"; then
    fail "$name: compiled, but must not"
  elif ! grep -q -- "$expect" "$name.err"; then
    fail "$name: failed without \"$expect\""; sed 's/^/    /' "$name.err" | head -20
  fi
}
v='std::vector<std::int32_t> v(8);'
must_not_compile newest_from_oldest_ring "use read_oldest" \
  "auto a = board.sampling(1, 8, velkaron::stop_when_full); $v (void)a.read_newest(v);"
must_not_compile oldest_from_newest_ring "use read_newest" \
  "auto a = board.sampling(1, 8, velkaron::overwrite); $v (void)a.read_oldest(v);"
must_not_compile dio_newest_from_oldest_ring "use read_oldest" \
  "auto a = dio.input(8, velkaron::stop_when_full); $v (void)a.read_newest(v);"
must_not_compile sampling_of_a_temporary_board "deleted" \
  "auto a = velkaron::CounterBoard(9).sampling(1, 8, velkaron::overwrite);"
must_not_compile output_of_a_temporary_board "deleted" \
  "auto o = velkaron::DioBoard(9).output(std::vector<std::int32_t>{1}, 1, 1);"
must_not_compile acquisition_copied "deleted" \
  "auto a = board.sampling(1, 8, velkaron::overwrite); auto b = a;"
must_not_compile acquisition_copy_assigned "deleted" \
  "auto a = board.sampling(1, 8, velkaron::overwrite); auto b = board.sampling(1, 8, velkaron::overwrite); b = a;"
must_not_compile output_copied "deleted" \
  "auto o = dio.output(std::vector<std::int32_t>{1}, 1, 1); auto p = o;"
must_not_compile board_copied "deleted" \
  "velkaron::CounterBoard other = board;"
# A read whose answer is dropped loses the frames it delivered.
must_not_compile read_discarded "nodiscard" \
  "auto a = board.sampling(1, 8, velkaron::overwrite); $v a.read_newest(v);"
must_not_compile counts_discarded "nodiscard" \
  "auto a = board.sampling(1, 8, velkaron::overwrite); a.counts();"
# What the objects a board sets up use of it is the board's own.
must_not_compile board_owned_list_private "private" \
  "board.add_owned(nullptr);"
must_not_compile board_kept_pattern_private "private" \
  "(void)dio.kept_pattern();"
# Not even a class derived from a board reaches them.
must_not_compile board_internals_private_to_derived "private" \
  "struct Mine : velkaron::DioBoard { using DioBoard::DioBoard; void f() { release_kept(); } };"
# Taking events changes the queue: a const queue takes none.
must_not_compile take_from_const_queue "discards qualifiers" \
  "const velkaron::EventQueue q(board, velkaron::Queue::SamplingStop); (void)q.take_newest();"
must_not_compile edge_taken_from_const_board "discards qualifiers" \
  "const velkaron::DioBoard& c = dio; (void)c.take_edge(0);"
# The core header stands alone: queues, pumping, callbacks and accounting
# come only with the events header.
must_not_compile core_has_no_pump "pump.*is not a member of" \
  "velkaron::pump();" velkaron.hpp
must_not_compile core_has_no_accounting "accounting.*is not a member of" \
  "auto a = board.sampling(1, 8, velkaron::overwrite); (void)velkaron::accounting(a);" velkaron.hpp
must_not_compile core_has_no_event_queue "EventQueue.*is not a member of" \
  "velkaron::EventQueue q(board, 56);" velkaron.hpp

# The MSVC target: clang with --target=x86_64-pc-windows-msvc needs the MSVC
# standard library and Windows SDK headers, which this machine lacks (the
# MinGW ones do not parse in MSVC mode). Given their include folders in
# VELKARON_MSVC_INCLUDES (separated by ':'), the header is checked there too.
if [ -n "$clang" ] && [ -n "${VELKARON_MSVC_INCLUDES:-}" ]; then
  msinc=()
  IFS=':' read -r -a dirs <<< "$VELKARON_MSVC_INCLUDES"
  for d in "${dirs[@]}"; do msinc+=(-isystem "$d"); done
  for std in c++17 c++20; do
    compile "msvc_${std}" uses.cpp "$clang" --target=x86_64-pc-windows-msvc "${msinc[@]}" -x c++ -std=$std \
      -Wall -Wextra -Werror
  done
  collect
else
  echo "note: MSVC target not checked (no MSVC standard library and SDK headers; set VELKARON_MSVC_INCLUDES)"
fi

[ "$failures" -eq 0 ] || { echo "$failures of $checks header checks failed"; exit 1; }
echo "ok: $checks header checks"
