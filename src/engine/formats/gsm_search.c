/* The searching GSM 06.10 frame coder: libgsm's per-frame coder (in place of its code.c) with
 * each subframe's RPE grid, LTP lag (within 3 of the encoder's own) and LTP gain open to a
 * choice, and a greedy search that makes those choices by the error of the decoded frame. */
#include "gsm_search.h"

#include <stdlib.h>
#include <string.h>

#include "gsm.h"
#include "private.h"
#include "proto.h"
/* Its quantiser and grid functions are private to the file: the copy's rpe.c is this unit. */
#include "rpe.c"

enum { SUBFRAMES = 4, FRAME_SAMPLES = 160, LAG_REACH = 3, MIN_LAG = 40, MAX_LAG = 120 };

/* An encoder's state with the choices forced on the frame it codes next (-1: its own), and the
 * lags it took for the last one. The libgsm state comes first, so the coder finds the rest. */
struct coder_state {
    struct gsm_state gsm;
    int force_Mc[SUBFRAMES], force_Nc[SUBFRAMES], force_bc[SUBFRAMES];
    int chosen_Nc[SUBFRAMES];
};

struct mvgsm_search {
    struct coder_state encoder;
    struct gsm_state decoder;
    int unplayed;
};

static void init_state(struct gsm_state* S) {
    /* As gsm_create leaves it; the fast, verbose and LTP-cut options off, as the library codes. */
    memset(S, 0, sizeof *S);
    S->nrp = 40;
}

static void free_choices(struct coder_state* c) {
    for (int k = 0; k < SUBFRAMES; ++k) c->force_Mc[k] = c->force_Nc[k] = c->force_bc[k] = -1;
}

/* RPE coding of e[0..39] on grid m; e becomes the decoded residual, as in Gsm_RPE_Encoding. */
static void rpe_on_grid(int m, word* e, word* xmaxc, word* Mc, word* xMc) {
    word x[40], xM[13], xMp[13], mant, exp;
    Weighting_filter(e, x);
    for (int i = 0; i <= 12; ++i) xM[i] = x[m + 3 * i];
    APCM_quantization(xM, xMc, &mant, &exp, xmaxc);
    APCM_inverse_quantization(xMc, mant, exp, xMp);
    RPE_grid_positioning(m, xMp, e);
    *Mc = (word)m;
}

/* libgsm's Gsm_Coder (its code.c), taking the choices forced on its state. That function is
 * Copyright 1992 by Jutta Degener and Carsten Bormann, Technische Universitaet Berlin, under
 * libgsm's COPYRIGHT file, whose notice it keeps here; THERE IS ABSOLUTELY NO WARRANTY FOR IT. */
void Gsm_Coder(struct gsm_state* S, word* s, word* LARc, word* Nc, word* bc, word* Mc, word* xmaxc,
               word* xMc) {
    struct coder_state* c = (struct coder_state*)S;
    word* dp = S->dp0 + 120;
    word* dpp = dp;
    word so[FRAME_SAMPLES];

    Gsm_Preprocess(S, s, so);
    Gsm_LPC_Analysis(S, so, LARc);
    Gsm_Short_Term_Analysis_Filter(S, LARc, so);

    for (int k = 0; k < SUBFRAMES; k++, xMc += 13) {
        if (c->force_Nc[k] >= 0) {
            longword ltmp;
            *Nc = (word)c->force_Nc[k];
            *bc = (word)c->force_bc[k];
            for (int i = 0; i <= 39; ++i) {
                dpp[i] = GSM_MULT_R(gsm_QLB[*bc], dp[i - *Nc]);
                S->e[5 + i] = GSM_SUB(so[k * 40 + i], dpp[i]);
            }
        } else {
            Gsm_Long_Term_Predictor(S, so + k * 40, dp, S->e + 5, dpp, Nc, bc);
        }
        c->chosen_Nc[k] = *Nc;
        Nc++;
        bc++;
        if (c->force_Mc[k] >= 0)
            rpe_on_grid(c->force_Mc[k], S->e + 5, xmaxc++, Mc++, xMc);
        else
            Gsm_RPE_Encoding(S, S->e + 5, xmaxc++, Mc++, xMc);
        {
            longword ltmp;
            for (int i = 0; i <= 39; i++) dp[i] = GSM_ADD(S->e[5 + i], dpp[i]);
        }
        dp += 40;
        dpp += 40;
    }
    memcpy(S->dp0, S->dp0 + 160, 120 * sizeof *S->dp0);
}

static long long squared(const word* a, const word* b, int n) {
    long long sum = 0;
    for (int i = 0; i < n; ++i) {
        const long long d = (long long)a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

/* The frame's error once coded and decoded on copies of both states, with the choices forced so
 * far (and the encoder's own for the rest); `lags` receives the lags the encoder took. */
static long long frame_error(const mvgsm_search* coder, const struct coder_state* choices,
                             const word* frame, int* lags) {
    struct coder_state e = *choices;
    struct gsm_state d = coder->decoder;
    word input[FRAME_SAMPLES], out[FRAME_SAMPLES];
    gsm_frame bits;
    memcpy(input, frame, sizeof input);
    gsm_encode(&e.gsm, input, bits);
    gsm_decode(&d, bits, out);
    if (lags) memcpy(lags, e.chosen_Nc, sizeof e.chosen_Nc);
    return squared(frame, out, FRAME_SAMPLES);
}

/* Greedy, subframe by subframe: the grid, the lag within LAG_REACH of the encoder's own and the
 * gain for which the decoded frame is closest to the input; the first best on a tie. */
static void search_frame(mvgsm_search* coder, const word* frame) {
    struct coder_state* c = &coder->encoder;
    for (int k = 0; k < SUBFRAMES; ++k) {
        int lags[SUBFRAMES];
        frame_error(coder, c, frame, lags);
        const int from = lags[k] - LAG_REACH < MIN_LAG ? MIN_LAG : lags[k] - LAG_REACH;
        const int to = lags[k] + LAG_REACH > MAX_LAG ? MAX_LAG : lags[k] + LAG_REACH;
        long long best = -1;
        int best_m = 0, best_lag = from, best_gain = 0;
        for (int lag = from; lag <= to; ++lag)
            for (int gain = 0; gain <= 3; ++gain)
                for (int m = 0; m <= 3; ++m) {
                    c->force_Nc[k] = lag;
                    c->force_bc[k] = gain;
                    c->force_Mc[k] = m;
                    const long long err = frame_error(coder, c, frame, NULL);
                    if (best < 0 || err < best) {
                        best = err;
                        best_m = m;
                        best_lag = lag;
                        best_gain = gain;
                    }
                }
        c->force_Mc[k] = best_m;
        c->force_Nc[k] = best_lag;
        c->force_bc[k] = best_gain;
    }
}

mvgsm_search* mvgsm_search_create(int unplayed) {
    mvgsm_search* coder = (mvgsm_search*)malloc(sizeof *coder);
    if (!coder) return NULL;
    init_state(&coder->encoder.gsm);
    free_choices(&coder->encoder);
    init_state(&coder->decoder);
    coder->unplayed = unplayed > 0 ? unplayed : 0;
    return coder;
}

void mvgsm_search_destroy(mvgsm_search* coder) { free(coder); }

int mvgsm_search_code(mvgsm_search* coder, const short* samples, unsigned char* frame,
                      short* played) {
    word input[FRAME_SAMPLES], out[FRAME_SAMPLES];
    for (int i = 0; i < FRAME_SAMPLES; ++i) input[i] = samples[i];
    const int plays = coder->unplayed == 0;
    if (plays) search_frame(coder, input);
    gsm_encode(&coder->encoder.gsm, input, frame);
    free_choices(&coder->encoder);
    if (!plays) {
        --coder->unplayed;
        return 0;
    }
    gsm_decode(&coder->decoder, frame, out);
    if (played)
        for (int i = 0; i < FRAME_SAMPLES; ++i) played[i] = out[i];
    return 1;
}
