// Reads arbitrary bytes as a MIDI file, then plays the song through a few frames: the reader
// must stay inside the data, the notes must come out sorted, and the player must only ever
// name notes of the song.
#include "fuzz_entries.h"

#include "base/print.h"
#include "formats/midi.h"
#include "frame/midi_player.h"

#include <string>

int fuzz_midi_entry(const uint8_t* data, size_t size) {
    // The reader prints a line per skipped event; keep the fuzzer's output quiet.
    static std::string messages;
    messages.clear();
    print_set_capture(&messages);
    MidiSong song;
    midi_read_data(data, size, "fuzz.mid", 0x0000F00Fu, 0.25f, &song);
    print_set_capture(nullptr);

    for (uint32_t i = 1; i < song.notes.count; i++) {
        float previous = static_cast<float>(dynarray_at<MidiNote>(&song.notes, i - 1)->start);
        FUZZ_CHECK(previous <= static_cast<float>(dynarray_at<MidiNote>(&song.notes, i)->start));
    }

    MidiPlayer player = midi_player_make();
    uint8_t block[MIDI_BLOCK_SIZE];
    for (int32_t frame = 0; frame < 64; frame++) {
        double t = midi_playback_time(frame * 7, 30, 0, false);
        midi_player_update(&player, &song, t);
        FUZZ_CHECK(player.sounding.count <= MIDI_MAX_ACTIVE);
        for (uint32_t i = 0; i < player.sounding.count; i++)
            FUZZ_CHECK(*dynarray_at<uint32_t>(&player.sounding, i) < song.notes.count);
        midi_block_compose(&player, &song, t, block);
    }
    midi_player_destroy(&player);
    midi_song_destroy(&song);
    return 0;
}

#ifndef GLIMMERBOX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_midi_entry(data, size);
}
#endif
