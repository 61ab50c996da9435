// Reading time of generated MIDI files of 10 thousand to 1 million notes. The time per note must
// stay flat as the files grow: note matching and the merge of the tracks are linear (the merge
// n log tracks).
#include "base/print.h"
#include "formats/midi.h"
#include "support/midi_writer.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

void read_song(benchmark::State& state, const std::string& bytes, uint32_t expected_notes) {
    std::string messages;
    for (auto _ : state) {
        messages.clear();
        print_set_capture(&messages);
        MidiSong song;
        midi_read_data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "bench.mid", 0,
                       1.0f, &song);
        print_set_capture(nullptr);
        if (song.notes.count < expected_notes) state.SkipWithError("notes missing");
        benchmark::DoNotOptimize(song.notes.data);
        midi_song_destroy(&song);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.SetComplexityN(state.range(0));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

// A song of 16 tracks: a conductor with tempo changes and 15 tracks of overlapping notes with
// running status, velocity-0 note-offs and controller events.
void BM_MidiRead(benchmark::State& state) {
    uint32_t notes = static_cast<uint32_t>(state.range(0));
    std::string bytes = midi_generated_song(notes, 16, 7);
    read_song(state, bytes, notes);
}
BENCHMARK(BM_MidiRead)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Many tracks to merge: 1001 tracks.
void BM_MidiReadManyTracks(benchmark::State& state) {
    uint32_t notes = static_cast<uint32_t>(state.range(0));
    std::string bytes = midi_generated_song(notes, 1001, 11);
    read_song(state, bytes, notes);
}
BENCHMARK(BM_MidiReadManyTracks)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The first note is held to the end and every other note opens and closes on another key: a
// matcher that scans from the oldest open note would look at every note for every note-off.
void BM_MidiReadHeldNote(benchmark::State& state) {
    uint32_t notes = static_cast<uint32_t>(state.range(0));
    MidiTrackWriter track;
    track.note_on(0, 0, 1, 64);
    for (uint32_t i = 1; i < notes; i++) {
        track.note_on(10, 0, static_cast<uint8_t>(2 + i % 100), 64, i > 1);
        track.note_on(10, 0, static_cast<uint8_t>(2 + i % 100), 0, true);
    }
    track.end_of_track(0);
    read_song(state, midi_file(0, 480, {track}), notes);
}
BENCHMARK(BM_MidiReadHeldNote)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
