#include "frame/midi_player.h"

#include "frame/frame_time.h"

#include <algorithm>
#include <cstring>

MidiPlayer midi_player_make() {
    return MidiPlayer{dynarray_make(sizeof(uint32_t)), 0, {}};
}

void midi_player_destroy(MidiPlayer* player) {
    dynarray_destroy(&player->sounding);
    player->sounding.count = 0;
    player->next_note = 0;
}

void midi_player_reset(MidiPlayer* player) {
    player->sounding.count = 0;
    player->next_note = 0;
}

double midi_playback_time(int32_t frame, int32_t framerate, int32_t delay, bool capturing) {
    return frame_time_seconds(frame, framerate, delay, capturing);
}

double midi_catch_up_time(int32_t frame, int32_t framerate, int32_t delay) {
    return static_cast<double>(frame) / frame_time_rate(framerate, delay, true);
}

void midi_player_update(MidiPlayer* player, const MidiSong* song, double t) {
    DynArray* sounding = &player->sounding;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < sounding->count; i++) {
        uint32_t index = *dynarray_at<uint32_t>(sounding, i);
        if (t >= dynarray_at<MidiNote>(&song->notes, index)->end) continue;
        *dynarray_at<uint32_t>(sounding, kept++) = index;
    }
    sounding->count = kept;
    while (player->next_note < song->notes.count && sounding->count < MIDI_MAX_ACTIVE &&
           dynarray_at<MidiNote>(&song->notes, player->next_note)->start <= t) {
        dynarray_append(sounding, &player->next_note, 1);
        player->next_note++;
    }
}

void midi_player_catch_up(MidiPlayer* player, const MidiSong* song, int32_t start_frame,
                          int32_t framerate, int32_t delay) {
    if (start_frame <= 0 || !midi_song_playing(song)) return;
    for (int32_t i = 0; i < start_frame; i++) {
        // Once every note has come and gone, no later update changes anything.
        if (player->next_note == song->notes.count && player->sounding.count == 0) return;
        midi_player_update(player, song, midi_catch_up_time(i, framerate, delay));
    }
}

void midi_block_compose(const MidiPlayer* player, const MidiSong* song, double t,
                        uint8_t block[MIDI_BLOCK_SIZE]) {
    memset(block, 0, MIDI_BLOCK_SIZE);
    const DynArray* sounding = &player->sounding;
    for (uint32_t i = 0; i < sounding->count; i++) {
        const MidiNote* note =
            dynarray_at<MidiNote>(&song->notes, *dynarray_at<uint32_t>(sounding, i));
        float entry[4] = {note->key, note->velocity, note->instrument,
                          static_cast<float>(t - note->start)};
        memcpy(block + i * sizeof(entry), entry, sizeof(entry));
    }
    int32_t count = static_cast<int32_t>(sounding->count);
    memcpy(block + MIDI_BLOCK_COUNT_OFFSET, &count, sizeof(count));
}

bool midi_player_frame(MidiPlayer* player, const MidiSong* song, int32_t frame, int32_t framerate,
                       int32_t delay, bool capturing) {
    if (!midi_song_playing(song)) return false;
    double t = midi_playback_time(frame, framerate, delay, capturing);
    midi_player_update(player, song, t);
    midi_block_compose(player, song, t, player->block);
    return true;
}
