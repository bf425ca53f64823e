/* A measurement: does a search in the GSM 06.10 encoder make frames that decode closer to the
 * input? libgsm's own encoder, with the RPE grid chosen by the error of the decoded residual
 * instead of by energy, and optionally the LTP lag and gain chosen by that error as well.
 *
 * Built by bench/quality (--gsm) from libgsm's Debian source tree with this file in place of
 * its code.c (the per-frame coder) and rpe.c (included here for its quantiser):
 *   gsm_search MODE IN OUT: 16-bit little-endian mono samples at 8000 Hz in IN, coded in 33-byte
 *   frames and decoded again into OUT. MODE: 0 libgsm's choices (as the library codes: the fast
 *   option on), 1 the RPE grid searched by the residual's error, 2 the LTP lag and gain searched
 *   that way too, 3 the grid by the decoded frame's error, 4 grid, lag and gain by that error.
 *
 * The engine's coder (src/engine/formats/gsm_search.c) is the variant this measurement chose.
 * This file keeps the variants it turned down beside it, so the table in docs/performance.md can
 * be made again; the two share libgsm's subframe steps, which each copies from libgsm's code.c.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gsm.h"
#include "private.h"
#include "proto.h"
#include "rpe.c"

static int search_grid = 0, search_ltp = 0;
/* The choices made for the frame being searched, by subframe; -1: the encoder's own. */
static int force_Mc[4] = {-1, -1, -1, -1}, force_Nc[4] = {-1, -1, -1, -1},
           force_bc[4] = {-1, -1, -1, -1};
/* What the encoder chose for each subframe of the last frame it coded. */
static int chosen_Nc[4];

static long long squared(const word* a, const word* b, int n) {
    long long sum = 0;
    for (int i = 0; i < n; ++i) {
        const long long d = (long long)a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

/* RPE coding of e[0..39] (with its borders e[-5..-1], e[40..44]) with the grid whose decoded
 * residual is closest to e; e becomes that decoded residual, as in Gsm_RPE_Encoding. */
static void rpe_searched(word* e, word* xmaxc, word* Mc, word* xMc) {
    word x[40], xM[13], xMp[13], ep[40], best_ep[40], best_xMc[13], mant, exp, xmax;
    long long best = -1;
    Weighting_filter(e, x);
    for (int m = 0; m <= 3; ++m) {
        word codes[13];
        for (int i = 0; i <= 12; ++i) xM[i] = x[m + 3 * i];
        APCM_quantization(xM, codes, &mant, &exp, &xmax);
        APCM_inverse_quantization(codes, mant, exp, xMp);
        RPE_grid_positioning(m, xMp, ep);
        const long long err = squared(e, ep, 40);
        if (best < 0 || err < best) {
            best = err;
            *Mc = (word)m;
            *xmaxc = xmax;
            memcpy(best_xMc, codes, sizeof codes);
            memcpy(best_ep, ep, sizeof ep);
        }
    }
    memcpy(xMc, best_xMc, sizeof best_xMc);
    memcpy(e, best_ep, sizeof best_ep);
}

/* RPE coding on a given grid. */
static void rpe_on_grid(int m, word* e, word* xmaxc, word* Mc, word* xMc) {
    word x[40], xM[13], xMp[13], mant, exp;
    Weighting_filter(e, x);
    for (int i = 0; i <= 12; ++i) xM[i] = x[m + 3 * i];
    APCM_quantization(xM, xMc, &mant, &exp, xmaxc);
    APCM_inverse_quantization(xMc, mant, exp, xMp);
    RPE_grid_positioning(m, xMp, e);
    *Mc = (word)m;
}

static int subframe = 0;

static void rpe(struct gsm_state* S, word* e, word* xmaxc, word* Mc, word* xMc) {
    if (force_Mc[subframe] >= 0)
        rpe_on_grid(force_Mc[subframe], e, xmaxc, Mc, xMc);
    else if (search_grid == 1)
        rpe_searched(e, xmaxc, Mc, xMc);
    else
        Gsm_RPE_Encoding(S, e, xmaxc, Mc, xMc);
}

/* Every LTP lag (40..120) and gain (0..3), each followed by the RPE coding: the one whose
 * reconstructed short-term residual dpp + ep is closest to d. */
static void ltp_searched(struct gsm_state* S, word* d, word* dp, word* e, word* dpp, word* Nc,
                         word* bc, word* xmaxc, word* Mc, word* xMc) {
    long long best = -1;
    word keep_e[40], keep_dpp[40], keep_xMc[13], keep_xmaxc = 0, keep_Mc = 0;
    for (int lag = 40; lag <= 120; ++lag)
        for (int gain = 0; gain <= 3; ++gain) {
            word ce[50] = {0}, cdpp[40], cxMc[13], cxmaxc, cMc, recon[40];
            longword ltmp;
            for (int k = 0; k <= 39; ++k) {
                cdpp[k] = GSM_MULT_R(gsm_QLB[gain], dp[k - lag]);
                ce[5 + k] = GSM_SUB(d[k], cdpp[k]);
            }
            rpe(S, ce + 5, &cxmaxc, &cMc, cxMc);
            for (int k = 0; k <= 39; ++k) recon[k] = GSM_ADD(ce[5 + k], cdpp[k]);
            const long long err = squared(d, recon, 40);
            if (best < 0 || err < best) {
                best = err;
                *Nc = (word)lag;
                *bc = (word)gain;
                keep_xmaxc = cxmaxc;
                keep_Mc = cMc;
                memcpy(keep_xMc, cxMc, sizeof cxMc);
                memcpy(keep_e, ce + 5, sizeof keep_e);
                memcpy(keep_dpp, cdpp, sizeof cdpp);
            }
        }
    *xmaxc = keep_xmaxc;
    *Mc = keep_Mc;
    memcpy(xMc, keep_xMc, sizeof keep_xMc);
    memcpy(e, keep_e, sizeof keep_e);
    memcpy(dpp, keep_dpp, sizeof keep_dpp);
}

/* libgsm's Gsm_Coder (code.c), with the searches in its subframe loop. */
void Gsm_Coder(struct gsm_state* S, word* s, word* LARc, word* Nc, word* bc, word* Mc, word* xmaxc,
               word* xMc) {
    int k;
    word* dp = S->dp0 + 120;
    word* dpp = dp;
    word so[160];

    Gsm_Preprocess(S, s, so);
    Gsm_LPC_Analysis(S, so, LARc);
    Gsm_Short_Term_Analysis_Filter(S, LARc, so);

    for (k = 0; k <= 3; k++, xMc += 13) {
        subframe = k;
        if (force_Nc[k] >= 0) {
            longword ltmp;
            *Nc = (word)force_Nc[k];
            *bc = (word)force_bc[k];
            for (int i = 0; i <= 39; ++i) {
                dpp[i] = GSM_MULT_R(gsm_QLB[*bc], dp[i - *Nc]);
                S->e[5 + i] = GSM_SUB(so[k * 40 + i], dpp[i]);
            }
            chosen_Nc[k] = *Nc;
            Nc++;
            bc++;
            rpe(S, S->e + 5, xmaxc++, Mc++, xMc);
        } else if (search_ltp == 1) {
            ltp_searched(S, so + k * 40, dp, S->e + 5, dpp, Nc++, bc++, xmaxc++, Mc++, xMc);
        } else {
            Gsm_Long_Term_Predictor(S, so + k * 40, dp, S->e + 5, dpp, Nc, bc++);
            chosen_Nc[k] = *Nc++;
            rpe(S, S->e + 5, xmaxc++, Mc++, xMc);
        }
        {
            int i;
            longword ltmp;
            for (i = 0; i <= 39; i++) dp[i] = GSM_ADD(S->e[5 + i], dpp[i]);
        }
        dp += 40;
        dpp += 40;
    }
    memcpy((char*)S->dp0, (char*)(S->dp0 + 160), 120 * sizeof(*S->dp0));
}

/* The frame's error once coded and decoded on copies of both states, with the choices forced so
 * far (and the encoder's own for the rest). */
static long long frame_error(gsm encoder, gsm decoder, gsm_signal* frame) {
    struct gsm_state e = *encoder, d = *decoder;
    gsm_frame bits;
    gsm_signal out[160];
    gsm_encode(&e, frame, bits);
    gsm_decode(&d, bits, out);
    return squared(frame, out, 160);
}

/* Greedy, subframe by subframe: the grid (and with `ltp`, the lag within 3 of the encoder's and
 * every gain) for which the decoded frame is closest to the input. */
static void search_frame(gsm encoder, gsm decoder, gsm_signal* frame, int ltp) {
    for (int k = 0; k < 4; ++k) {
        long long best = -1;
        int best_m = 0, best_lag = -1, best_gain = -1;
        frame_error(encoder, decoder, frame); /* the encoder's own lag for this subframe */
        const int own_lag = chosen_Nc[k];
        const int lags_from = ltp ? (own_lag - 3 < 40 ? 40 : own_lag - 3) : -1;
        const int lags_to = ltp ? (own_lag + 3 > 120 ? 120 : own_lag + 3) : -1;
        for (int lag = lags_from; lag <= lags_to; ++lag)
            for (int gain = ltp ? 0 : -1; gain <= (ltp ? 3 : -1); ++gain)
                for (int m = 0; m <= 3; ++m) {
                    force_Nc[k] = lag;
                    force_bc[k] = gain;
                    force_Mc[k] = m;
                    const long long err = frame_error(encoder, decoder, frame);
                    if (best < 0 || err < best) {
                        best = err;
                        best_m = m;
                        best_lag = lag;
                        best_gain = gain;
                    }
                }
        force_Mc[k] = best_m;
        force_Nc[k] = best_lag;
        force_bc[k] = best_gain;
    }
}

static gsm create(void) {
    gsm g = gsm_create();
    int one = 1;
    if (!g) {
        perror("gsm_create");
        exit(1);
    }
    gsm_option(g, GSM_OPT_FAST, &one);
    return g;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: gsm_search MODE IN OUT\n");
        return 2;
    }
    const int mode = atoi(argv[1]);
    search_grid = mode == 1 || mode == 2;
    search_ltp = mode == 2;
    const int frame_search = mode >= 3; /* 3: grids, 4: grids and LTP, by the decoded frame */
    FILE* in = fopen(argv[2], "rb");
    FILE* out = fopen(argv[3], "wb");
    if (!in || !out) {
        perror("gsm_search");
        return 1;
    }
    gsm encoder = create(), decoder = create();
    gsm_signal frame[160], decoded[160];
    gsm_frame bits;
    size_t n;
    while ((n = fread(frame, sizeof frame[0], 160, in)) > 0) {
        if (n < 160) memset(frame + n, 0, (160 - n) * sizeof frame[0]);
        if (frame_search) search_frame(encoder, decoder, frame, mode == 4);
        gsm_encode(encoder, frame, bits);
        for (int k = 0; k < 4; ++k) force_Mc[k] = force_Nc[k] = force_bc[k] = -1;
        if (gsm_decode(decoder, bits, decoded) < 0) return 1;
        if (fwrite(decoded, sizeof decoded[0], 160, out) != 160) return 1;
    }
    gsm_destroy(encoder);
    gsm_destroy(decoder);
    return fclose(out) == 0 && fclose(in) == 0 ? 0 : 1;
}
