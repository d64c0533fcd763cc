% N = 2: bit-channel error probability, mean LLR; Gaussian approximation, BPSK on AWGN, Es/N0 = 0 dB; records in construction order, first split on the most significant bit
0.1427166964617371, 2.282073222;
0.022750131948179198, 8;
