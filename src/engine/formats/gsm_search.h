/* The engine's searching GSM 06.10 frame coder (quality best for US Robotics GSM): each frame's
 * RPE grids and LTP lags and gains chosen, subframe by subframe, by the error of the frame a
 * decoder will play. C, over a private copy of libgsm's coder built with this file. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mvgsm_search mvgsm_search;

/* A coder whose first `unplayed` frames are never decoded by the player (coded with the
 * encoder's own choices); null when out of memory. */
mvgsm_search* mvgsm_search_create(int unplayed);
void mvgsm_search_destroy(mvgsm_search* coder);

/* Codes 160 samples into a 33-byte frame. `played` (may be null) receives the 160 samples the
 * decoder plays for it, or is left alone for an unplayed frame; returns 1 when it was filled. */
int mvgsm_search_code(mvgsm_search* coder, const short* samples, unsigned char* frame,
                      short* played);

#ifdef __cplusplus
}
#endif
