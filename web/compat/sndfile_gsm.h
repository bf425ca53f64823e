// libsndfile carries its own copy of the GSM 06.10 codec, under the names libgsm exports. In the
// page's static link both are present: this header, forced into libsndfile's units, renames
// libsndfile's copy so that the library's GSM coding stays libgsm's.
#pragma once
#define Gsm_Coder sndfile_Gsm_Coder
#define Gsm_Decoder sndfile_Gsm_Decoder
#define Gsm_LPC_Analysis sndfile_Gsm_LPC_Analysis
#define Gsm_Long_Term_Predictor sndfile_Gsm_Long_Term_Predictor
#define Gsm_Long_Term_Synthesis_Filtering sndfile_Gsm_Long_Term_Synthesis_Filtering
#define Gsm_Preprocess sndfile_Gsm_Preprocess
#define Gsm_RPE_Decoding sndfile_Gsm_RPE_Decoding
#define Gsm_RPE_Encoding sndfile_Gsm_RPE_Encoding
#define Gsm_Short_Term_Analysis_Filter sndfile_Gsm_Short_Term_Analysis_Filter
#define Gsm_Short_Term_Synthesis_Filter sndfile_Gsm_Short_Term_Synthesis_Filter
#define gsm_A sndfile_gsm_A
#define gsm_B sndfile_gsm_B
#define gsm_DLB sndfile_gsm_DLB
#define gsm_FAC sndfile_gsm_FAC
#define gsm_H sndfile_gsm_H
#define gsm_INVA sndfile_gsm_INVA
#define gsm_L_add sndfile_gsm_L_add
#define gsm_L_asl sndfile_gsm_L_asl
#define gsm_L_asr sndfile_gsm_L_asr
#define gsm_L_mult sndfile_gsm_L_mult
#define gsm_L_sub sndfile_gsm_L_sub
#define gsm_MAC sndfile_gsm_MAC
#define gsm_MIC sndfile_gsm_MIC
#define gsm_NRFAC sndfile_gsm_NRFAC
#define gsm_QLB sndfile_gsm_QLB
#define gsm_abs sndfile_gsm_abs
#define gsm_add sndfile_gsm_add
#define gsm_asl sndfile_gsm_asl
#define gsm_asr sndfile_gsm_asr
#define gsm_create sndfile_gsm_create
#define gsm_decode sndfile_gsm_decode
#define gsm_destroy sndfile_gsm_destroy
#define gsm_div sndfile_gsm_div
#define gsm_encode sndfile_gsm_encode
#define gsm_init sndfile_gsm_init
#define gsm_mult sndfile_gsm_mult
#define gsm_mult_r sndfile_gsm_mult_r
#define gsm_norm sndfile_gsm_norm
#define gsm_option sndfile_gsm_option
#define gsm_sub sndfile_gsm_sub
