; Vellomire -- MOM mode (toggle down)
;
; A swell-and-reverb pedal. One pass of this program runs per sample at 48 kHz.
;
;   Swell voice (left footswitch = tap pin, LED USER0)
;       While the voice is engaged every picked note swells in: an envelope follower on the
;       input spots each new attack (the fast envelope jumping well above the slow one, above
;       a -50 dBFS noise threshold), the voice gain dips to zero within 1 ms and then rises to
;       full over RISE (about 5 ms to 5 s); once the note has died away below the threshold the
;       gain closes over FALL, ready for the next note. The voice plays the input 2 ms late while
;       the detector hears it at once, so the gain is already down when a pick reaches the
;       voice, also a pick over a note that still rings (the dry share is never delayed). TONE
;       filters the voice (two one-pole low-passes, from a dark 300 Hz to fully open) without
;       changing its level. The swell is engaged while the footswitch is held down, with a
;       20 ms crossfade each way.
;   Reverb (right footswitch SW4, LED USER1)
;       Mono sum of the pedal signal into four series allpass diffusers and a figure-of-eight
;       tank of two cross-coupled halves (modulated allpass, delay, damping low-pass, decay,
;       allpass, delay). TIME sets the decay time, about 0.6 s to 7 s, each quarter of the knob
;       multiplying it by the same factor; SPACE sets the wet level. Switching the reverb off
;       fades the feed into the tank to zero and lets the tail ring out.
;
;       The tank runs 12 dB hotter than the return needs, so quiet tails sit well clear of the
;       16-bit delay cells' step; every write into the tank adds a fresh uniform fraction of a
;       step from the noise generator before the cell truncates it, which makes the rounding
;       unbiased (no dead zone, no limit cycle) and keeps the decay on its exponential slope.
;       Once the return has faded below about -84 dBFS the tank is flushed: the decay gain and
;       the noise go to zero, the truncation takes what is left to exact zeros, and the pedal
;       is silent. The first sound into the tank lifts the return and ends the flush.
;
;   OUT0/OUT1  dry share + voice share + reverb return
;   OUT2/OUT3  voice share + reverb return only (the wet signal)
;
; With the voice disengaged and an empty tank, OUT0/OUT1 are the input words untouched.
;
; Pots: POT0 FALL, POT1 TONE, POT2 RISE, POT3 mode (read by the host, ignored here), POT4 TIME,
; POT5 SPACE. All are read through their smoothed SFRs so nothing zippers while turning.
;
; Image: fxasm qv-vellomire_1.asm -o qv-vellomire_1.hex --pad-to 343
; (the program is padded with no-op words to the 343 words the pedal's image holds).

; ---- core registers (R15 is left to the allpass and chorus instructions) ----
.rn dryl    r0      ; left input, later the left dry share
.rn dryr    r1      ; right input, later the right dry share
.rn von     r2      ; voice switch state, bit 0
.rn ron     r3      ; reverb switch state, bit 0
.rn t0      r4      ; scratch
.rn t1      r5
.rn t2      r6
.rn t3      r7
.rn xf      r8      ; engage crossfade, 0 .. ~1
.rn kf      r9      ; tone low-pass coefficient
.rn shl     r10     ; left voice share
.rn shr     r11     ; right voice share
.rn dec     r12     ; tank decay gain
.rn vg      r13     ; voice gain: swell or wave level times the engage crossfade
.rn spc     r14     ; reverb return gain
; The tank code reuses registers whose first job is done by then:
.rn rin     r13     ; diffused reverb input (vg is done with)
.rn u1      r2      ; rounding fractions of the tank's cell writes: half A's allpass writes
.rn u2      r3      ; half A's delay writes
.rn u3      r8      ; half B's allpass writes
.rn u4      r9      ; half B's delay writes

; ---- state kept across samples in MREGs (all start at 0: after a reset both sections are off)
;   mr0 voice engaged           mr1 reverb on/off
;   mr2 engage crossfade 0..1   mr3 reverb feed gain 0..1
;   mr4 mr5 left tone filter poles, mr6 mr7 right tone filter poles
;   mr8 mr9 tank damping filters, halves A and B
;   mr10 reverb input low-pass
;   mr11 fast input envelope    mr12 slow input envelope
;   mr13 attack seen (1 until the slow envelope has caught up, so one pick swells once)
;   mr14 swell ramp 0..1
;   mr15 samples left until a new attack's pick reaches the voice, in units of 2^16 (0: no dip)
;   mr16 reverb return envelope (flushes the tank once the tail is gone)

; ---- constants ----
; exp2 reads its argument as log2(result) / 32, so the exponential tapers are written in log2
; units divided by 32. Fractions are stored truncated towards zero from x * (2^31 - 1), so a
; positive value right on the coefficient grid would land one step low: positive 8-bit
; coefficients get KUP (half a step) added, 16-bit immediates a little more than half a step.
; Integers in a fraction slot are taken as raw steps of the field (16-bit: 2^-15 each).
.equ ENG_STEP   1/960 + 0.00002 ; engage crossfade: 20 ms
.equ TONE_LO    -4.6987/32      ; log2 of the one-pole coefficient for 300 Hz, /32
.equ TONE_SPAN  4.6987/32       ; up to a coefficient of 1: the filter fully open
.equ FEED_STEP  0.00209         ; reverb feed ramp, about 10 ms end to end
; Decay gain from TIME: log2(dec) = C - A * 2^(-B * TIME), so the decay time 1/(-log dec)
; (plus the damping's share) grows by the same factor over each part of the knob's travel.
.equ TAPER_B    -3.65/32        ; 2^(-B TIME): B = log2 of the long-to-short decay time ratio
.equ TAPER_A    -2.5924/32
.equ TAPER_C    0.030/32
.equ DAMP       0.45            ; damping one-pole coefficient (about 4.5 kHz)
.equ BANDWIDTH  0.75            ; reverb input low-pass coefficient (about 10 kHz)
.equ MIXIN      0.12501         ; 1/8: each of the four mix terms into the reverb
.equ KUP        0.5/128         ; half a step of an 8-bit coefficient
.equ DIF1       0.75            ; input diffuser coefficients
.equ DIF2       0.625
.equ DD1        0.70            ; tank diffusion: modulated allpass
.equ DD2        0.5             ; tank diffusion: fixed allpass
.equ TAPW       19/128          ; output tap weight: about 0.6 for a tank 12 dB hot
.equ EXC        24              ; chorus excursion of the modulated allpasses, samples
.equ TANK_K     0.0005          ; tank envelope one-pole coefficient: about 40 ms
.equ FLUSH_AT   6               ; flush below 6/8 of a cell step of return: about -84 dBFS out
.equ ENV_LO     -7.9069/32      ; log2(1/240)/32: a 5 ms ramp
.equ ENV_SPAN   -9.9658/32      ; three decades more, up to 5 s
.equ FAST_REL   0.0014          ; fast envelope release per sample: about 15 ms
.equ SLOW_K     0.0007          ; slow envelope one-pole coefficient: about 30 ms
.equ NOTE_THR   0.00316         ; -50 dBFS: below this no note is sounding
.equ REARM      -0.8            ; a new attack is possible once slow >= 0.8 fast
.equ DUCK_STEP  1/48 + 0.00002  ; the dip for a new attack: 1 ms from full to zero
.equ AHEAD      96              ; the detector's look-ahead on the voice: 2 ms, in samples

; ---- delay memory ----
; Input diffusers
.mem ind1 183
.mem ind2 139
.mem ind3 491
.mem ind4 359
; Tank half A
.mem ta1 953        ; modulated allpass (EXC cells of it are the swing)
.mem ta2 6229       ; delay
.mem ta3 2521       ; allpass
.mem ta4 5209       ; delay, its end feeds half B
; Tank half B
.mem tb1 1277
.mem tb2 5903
.mem tb3 3719
.mem tb4 4423       ; its end feeds half A
; Voice look-ahead: each side's input AHEAD samples back, the 32-bit word kept whole as its upper
; and lower 16 bits in two lines (a cell holds 16 bits)
.mem vlh AHEAD
.mem vll AHEAD
.mem vrh AHEAD
.mem vrl AHEAD

; Chorus LFO of the tank: 0.8 Hz (rate = 2 pi f / 48000 in Q31)
.sreg lfo1_f 224884

; =============================================================================================
; Footswitches and LEDs
; =============================================================================================
        andi    flags, taplvl           ; debounced tap level: 1 = released
        xori    acc32, taplvl
        cpy_cc  von, acc32              ; voice engaged while held
        set     user0|0, von

        cpy_cs  t0, switch
        andi    t0, 0x4000              ; SW4 press event
        jz      acc32, rev_sw_done
        cpy_cm  t0, mr1
        xori    t0, 1                   ; flip the reverb
        cpy_mc  mr1, acc32
rev_sw_done:
        cpy_cm  ron, mr1
        set     user1|0, ron

; =============================================================================================
; Engage crossfade: a 20 ms linear ramp towards 1 while engaged, towards 0 while not.
; =============================================================================================
        cpy_cm  t0, mr2
        jz      von, eng_down
        addsi   t0, ENG_STEP            ; saturates at full scale
        jmp     eng_store
eng_down:
        addsi   t0, -ENG_STEP
        jgez    acc32, eng_store
        xor     acc32, acc32            ; clamp at exactly 0
eng_store:
        cpy_mc  mr2, acc32
        cpy_cc  xf, acc32

        cpy_cs  dryl, in0
        cpy_cs  dryr, in1

; =============================================================================================
; Swell: envelope follower and attack detection on the input, the louder of |L| and |R|.
; The fast envelope takes every peak at once and lets go over about 15 ms; the slow one follows
; it over about 30 ms. An attack is the fast envelope above twice the slow one and above the
; noise threshold; it is taken once, and the next becomes possible when the slow envelope has
; caught up with the note (or both have fallen to silence).
; =============================================================================================
        abs     dryl
        cpy_cc  t0, acc32
        abs     dryr
        cpy_cc  t1, acc32
        subs    t1, t0
        jneg    acc32, level_left
        cpy_cc  t0, t1
level_left:                             ; t0: input level
        cpy_cm  t1, mr11                ; fast envelope
        subs    t0, t1
        jgez    acc32, fast_take        ; a new peak: take it
        multri  t1, -FAST_REL
        adds    acc32, t1               ; else release
        jmp     fast_store
fast_take:
        cpy_cc  acc32, t0
fast_store:
        cpy_mc  mr11, acc32
        cpy_cc  t1, acc32               ; fast envelope
        cpy_cm  t2, mr12                ; slow envelope
        subs    t1, t2
        multri  acc32, SLOW_K
        adds    acc32, t2
        cpy_mc  mr12, acc32
        cpy_cc  t2, acc32               ; slow envelope

        sls     t2, 1
        subs    t1, acc32               ; fast - 2 * slow
        jneg    acc32, no_attack
        addsi   t1, -NOTE_THR
        jneg    acc32, no_attack
        cpy_cm  t0, mr13
        jnz     t0, swell_ramp          ; this attack has been taken already
        wrdld   t0, AHEAD
        cpy_mc  mr13, t0                ; taken
        cpy_mc  mr15, t0                ; dip the gain until the pick reaches the voice
        jmp     swell_ramp
no_attack:
        multri  t1, REARM
        adds    acc32, t2               ; slow - 0.8 fast
        jneg    acc32, swell_ramp
        xor     acc32, acc32
        cpy_mc  mr13, acc32             ; ready for the next attack

; Swell ramp g: dips to 0 within 1 ms after an attack and stays there until the pick reaches the
; voice AHEAD samples after the detector heard it, so RISE counts from the pick as the voice
; plays it; then it rises by 1/(RISE samples) per sample while the note sounds, or falls by
; 1/(FALL samples) once it is below the threshold. A ramp step is 2^(ENV_LO + ENV_SPAN * pot):
; 1/240 .. 1/240000, 5 ms to 5 s end to end.
swell_ramp:
        cpy_cm  t0, mr14
        cpy_cm  acc32, mr15
        jz      acc32, no_dip
        addsi   acc32, -1               ; one sample nearer (-1 in this field is -2^16)
        cpy_mc  mr15, acc32             ; at 0 the pick plays: the rise starts next sample
        addsi   t0, -DUCK_STEP
        jgez    acc32, ramp_store
        xor     acc32, acc32            ; held at zero
        jmp     ramp_store
no_dip:
        addsi   t1, -NOTE_THR
        jneg    acc32, ramp_fall
        cpy_cs  t2, pot2_smth           ; RISE
        multri  t2, ENV_SPAN
        addsi   acc32, ENV_LO
        exp2    acc32
        adds    acc32, t0               ; saturates at full scale
        jmp     ramp_store
ramp_fall:
        cpy_cs  t2, pot0_smth           ; FALL
        multri  t2, ENV_SPAN
        addsi   acc32, ENV_LO
        exp2    acc32
        cpy_cc  t2, acc32
        subs    t0, t2
        jgez    acc32, ramp_store
        xor     acc32, acc32            ; clamp at exactly 0
ramp_store:
        cpy_mc  mr14, acc32

; Voice gain: smoothstep 3g^2 - 2g^3 of the ramp, so the swell starts and lands without a corner,
; computed as (0.75 g^2 - 0.5 g^3) * 4; times the engage crossfade.
        cpy_cc  t0, acc32
        multrr  t0, t0                  ; g^2
        cpy_cc  t1, acc32
        multrr  t1, t0                  ; g^3
        multri  acc32, -0.5
        cpy_cc  t2, acc32
        multri  t1, 0.75002
        adds    acc32, t2
        sls     acc32, 2
        multrr  acc32, xf
        cpy_cc  vg, acc32

; =============================================================================================
; Voice: the input AHEAD samples late (the look-ahead the attack detection above works with),
; two cascaded one-pole low-passes per side, coefficient 2^(TONE_LO + TONE_SPAN * TONE) (1 at
; TONE max: the filter passes the signal as it is), then the voice gain. The dry share is what
; the engage crossfade leaves of the input as it is now: exactly the input while disengaged.
; =============================================================================================
        cpy_cs  t0, pot1_smth
        multri  t0, TONE_SPAN
        addsi   acc32, TONE_LO
        exp2    acc32
        cpy_cc  kf, acc32

        ; left
        wrdel   vlh, dryl               ; the input into the look-ahead: upper half
        sl      dryl, 16
        wrdel   vll, acc32              ; lower half
        rddel   t2, vlh#                ; the input AHEAD samples ago: upper half, lower 0
        rddel   t1, vll#
        sr      t1, 16                  ; lower half, upper 0
        or      t2, acc32               ; the voice's input, word for word
        cpy_cm  t0, mr4
        subs    acc32, t0
        multrr  acc32, kf
        adds    acc32, t0
        cpy_mc  mr4, acc32
        cpy_cc  t1, acc32
        cpy_cm  t0, mr5
        subs    t1, t0
        multrr  acc32, kf
        adds    acc32, t0
        cpy_mc  mr5, acc32
        multrr  acc32, vg               ; voice share, rounded to 24 bits: in silence the
        sra     acc32, 7                ; low-passes settle a few steps below zero, and those
        addi    acc32, 1                ; must come out as exact zeros
        sra     acc32, 1
        sls     acc32, 8
        cpy_cc  shl, acc32
        multrr  dryl, xf
        subs    dryl, acc32             ; dry share = dry - x * dry
        cpy_cc  dryl, acc32

        ; right
        wrdel   vrh, dryr
        sl      dryr, 16
        wrdel   vrl, acc32
        rddel   t2, vrh#
        rddel   t1, vrl#
        sr      t1, 16
        or      t2, acc32
        cpy_cm  t0, mr6
        subs    acc32, t0
        multrr  acc32, kf
        adds    acc32, t0
        cpy_mc  mr6, acc32
        cpy_cc  t1, acc32
        cpy_cm  t0, mr7
        subs    t1, t0
        multrr  acc32, kf
        adds    acc32, t0
        cpy_mc  mr7, acc32
        multrr  acc32, vg
        sra     acc32, 7
        addi    acc32, 1
        sra     acc32, 1
        sls     acc32, 8
        cpy_cc  shr, acc32
        multrr  dryr, xf
        subs    dryr, acc32
        cpy_cc  dryr, acc32

; =============================================================================================
; Reverb feed: ramps to 1 while the reverb is on and to 0 while it is off. Off only closes the
; feed; the tank keeps running so the tail rings out.
; =============================================================================================
        cpy_cm  t0, mr3
        jz      ron, feed_down
        addsi   t0, FEED_STEP
        jmp     feed_store
feed_down:
        addsi   t0, -FEED_STEP
        jgez    acc32, feed_store
        xor     acc32, acc32
feed_store:
        cpy_mc  mr3, acc32
        cpy_cc  t3, acc32

        ; mono sum of the pedal signal, at a quarter level for headroom in the diffusers,
        ; through a gentle one-pole low-pass (about 10 kHz) so the reverb does not fizz; the
        ; feed gain comes last, so a closed feed gives the diffusers exactly nothing
        clracc64
        macri   dryl, MIXIN
        macri   dryr, MIXIN
        macri   shl, MIXIN
        macri   shr, MIXIN
        rdacc64u t0
        cpy_cm  t1, mr10
        subs    t0, t1
        multri  acc32, BANDWIDTH
        adds    acc32, t1
        cpy_mc  mr10, acc32
        multrr  acc32, t3
        ; rounded to the cell grid: the low-pass settles a step or two below zero in silence,
        ; and that must reach the diffusers as exact zeros
        addi    acc32, 0x4000
        addi    acc32, 0x4000
        sra     acc32, 16
        sl      acc32, 16

        ; four input diffusers
        apa     -DIF1, ind1#
        apb     DIF1+KUP, ind1
        apa     -DIF1, ind2#
        apb     DIF1+KUP, ind2
        apa     -DIF2, ind3#
        apb     DIF2+KUP, ind3
        apa     -DIF2, ind4#
        apb     DIF2+KUP, ind4
        sls     acc32, 2                ; into the tank 12 dB hot
        cpy_cc  rin, acc32

        ; decay gain from TIME
        cpy_cs  t0, pot4_smth
        multri  t0, TAPER_B
        exp2    acc32                   ; 2^(-B TIME)
        multri  acc32, TAPER_A
        addsi   acc32, TAPER_C
        exp2    acc32
        cpy_cc  dec, acc32

        ; rounding fractions for the tank's cell writes: four 16-bit slices of the noise word,
        ; each uniform over one cell step, so truncation after adding one rounds up with a
        ; probability equal to the cut-off fraction
        cpy_cs  t0, noise
        sr      t0, 16
        cpy_cc  u1, acc32
        andi    t0, 0xFFFF
        cpy_cc  u2, acc32
        sr      t0, 8
        andi    acc32, 0xFFFF
        cpy_cc  u3, acc32
        sr      t0, 4
        andi    acc32, 0xFFFF
        cpy_cc  u4, acc32
        ; a tail faded below the flush level is taken out: no recirculation, no noise, and the
        ; plain truncation runs what is left in the tank down to exact zeros
        cpy_cm  t0, mr16
        addsi   t0, -FLUSH_AT
        jgez    acc32, tank_live
        xor     acc32, acc32
        cpy_cc  dec, acc32
        cpy_cc  u1, acc32
        cpy_cc  u2, acc32
        cpy_cc  u3, acc32
        cpy_cc  u4, acc32
tank_live:

; ---- tank half A: input + decayed end of half B ----
        rddel   t0, tb4#
        multrr  t0, dec
        adds    acc32, rin
        cpy_cc  t0, acc32               ; x
        wrdld   r15, EXC                ; chorus swing in samples
        chr     lfo1|sin, ta1 + ta1! - EXC
        cpy_cc  t1, acc32               ; d: modulated allpass delay output
        multri  t1, -DD1
        adds    acc32, t0               ; w = x - DD1 d
        adds    acc32, u1
        wrdel   ta1, acc32
        multri  acc32, DD1
        adds    acc32, t1               ; y = d + DD1 w
        adds    acc32, u2
        wrdel   ta2, acc32
        rddel   t0, ta2#
        cpy_cm  t1, mr8                 ; damping low-pass
        subs    t0, t1
        multri  acc32, DAMP
        adds    acc32, t1
        cpy_mc  mr8, acc32
        multrr  acc32, dec
        cpy_cc  t0, acc32               ; x of the fixed allpass
        rddel   t1, ta3#                ; d
        multri  t1, -DD2
        adds    acc32, t0               ; w = x - DD2 d
        adds    acc32, u1
        wrdel   ta3, acc32
        multri  acc32, DD2
        adds    acc32, t1               ; y = d + DD2 w
        adds    acc32, u2
        wrdel   ta4, acc32

; ---- tank half B: input + decayed end of half A ----
        rddel   t0, ta4#
        multrr  t0, dec
        adds    acc32, rin
        cpy_cc  t0, acc32               ; x
        wrdld   r15, EXC                ; chorus swing in samples
        chr     lfo1|cos, tb1 + tb1! - EXC
        cpy_cc  t1, acc32               ; d: modulated allpass delay output
        multri  t1, -DD1
        adds    acc32, t0               ; w = x - DD1 d
        adds    acc32, u3
        wrdel   tb1, acc32
        multri  acc32, DD1
        adds    acc32, t1               ; y = d + DD1 w
        adds    acc32, u4
        wrdel   tb2, acc32
        rddel   t0, tb2#
        cpy_cm  t1, mr9                 ; damping low-pass
        subs    t0, t1
        multri  acc32, DAMP
        adds    acc32, t1
        cpy_mc  mr9, acc32
        multrr  acc32, dec
        cpy_cc  t0, acc32               ; x of the fixed allpass
        rddel   t1, tb3#                ; d
        multri  t1, -DD2
        adds    acc32, t0               ; w = x - DD2 d
        adds    acc32, u3
        wrdel   tb3, acc32
        multri  acc32, DD2
        adds    acc32, t1               ; y = d + DD2 w
        adds    acc32, u4
        wrdel   tb4, acc32

; =============================================================================================
; Reverb return: seven taps per side across both halves, scaled by 2 * SPACE^2
; =============================================================================================
        cpy_cs  t0, pot5_smth
        multrr  t0, t0
        cpy_cc  spc, acc32

        clracc64
        macid   TAPW+KUP, tb2 + 372
        macid   TAPW+KUP, tb2 + 4164
        macid   -TAPW, tb3 + 2678
        macid   TAPW+KUP, tb4 + 2794
        macid   -TAPW, ta2 + 2786
        macid   -TAPW, ta3 + 262
        macid   -TAPW, ta4 + 1492
        rdacc64u t0
        abs     t0                      ; the tank's level as the return hears it: the mean of
        sls     acc32, 3                ; |left return| over about 40 ms, in eighths of a step
        cpy_cm  t1, mr16
        subs    acc32, t1
        multri  acc32, TANK_K
        adds    acc32, t1
        cpy_mc  mr16, acc32
        multrr  t0, spc
        sls     acc32, 1
        adds    acc32, shl              ; wet = voice share + reverb
        cpy_sc  out2, acc32
        adds    acc32, dryl
        cpy_sc  out0, acc32

        clracc64
        macid   TAPW+KUP, ta2 + 494
        macid   TAPW+KUP, ta2 + 5078
        macid   -TAPW, ta3 + 1719
        macid   TAPW+KUP, ta4 + 3742
        macid   -TAPW, tb2 + 2955
        macid   -TAPW, tb3 + 469
        macid   -TAPW, tb4 + 169
        rdacc64u t0
        multrr  t0, spc
        sls     acc32, 1
        adds    acc32, shr
        cpy_sc  out3, acc32
        adds    acc32, dryr
        cpy_sc  out1, acc32
