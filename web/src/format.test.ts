import { describe, expect, it } from 'vitest';
import { downloadPercent, formatBytes } from './format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1_048_575, '1024.0 KB'], // rounds up within the KB unit
    [1_048_576, '1.0 MB'],
    [1_572_864, '1.5 MB'],
    [5_368_709_120, '5120.0 MB'], // there is no larger unit
  ])('%d bytes → %s', (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });
});

describe('downloadPercent', () => {
  it.each([
    [1_572_864, 3_145_728, 50],
    [29, 100, 28], // the division comes first, so floating point rounds below 29
    [0, 100, 0],
    [150, 100, 100], // more arrived than announced
  ])('%d of %d → %d', (downloaded, total, expected) => {
    expect(downloadPercent(downloaded, total)).toBe(expected);
  });
});
