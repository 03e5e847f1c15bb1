// Player initialisation. The caller first sets SampleRate (a plain assignment),
// then runs BuildPeriodTable; after pointing SongData at the image it runs ResolveSongHeader
// and StartVoices.
#pragma once

// PeriodTable[1..97] for SampleRate: round(SampleRate * 256 / (440 * 2^((n - 60) / 12))),
// every step in extended precision, rounded to nearest even.
void BuildPeriodTable();

// SongBase, the three table offsets, OrderLength and Speed from the header of SongData.
void ResolveSongHeader();

// Gives the voices 0, 1, 2 their start values; each reads its first event, decodes its first
// program step and updates its envelope once.
void StartVoices();
