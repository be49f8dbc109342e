import { describe, expect, it } from 'vitest';
import { isLoopbackUrl, primaryUrl } from './addresses';

describe('isLoopbackUrl', () => {
  it.each([
    ['http://127.0.0.1:8000/', true],
    ['http://localhost:8000/', true],
    ['http://LOCALHOST:8000/', true], // host names are compared after parsing
    ['http://[::1]:8000/', true],
    ['not a url', true], // unparsable text counts as loopback
    ['', true],
    ['http://192.168.1.20:8000/', false],
    ['http://127.0.0.2:8000/', false], // only the three exact hosts count
    ['http://localhost.example:8000/', false],
  ])('%s → %s', (address, expected) => {
    expect(isLoopbackUrl(address)).toBe(expected);
  });
});

describe('primaryUrl', () => {
  const lan = 'http://192.168.1.20:8000/';
  const loop = 'http://127.0.0.1:8000/';

  it.each([
    { scope: 'lan', urls: [loop, lan], expected: lan, why: 'a LAN preview prefers its LAN address' },
    { scope: 'lan', urls: ['http://localhost:8000/', loop], expected: 'http://localhost:8000/', why: 'all loopback: the first' },
    { scope: 'lan', urls: ['garbage', lan], expected: lan, why: 'unparsable counts as loopback and is passed over' },
    { scope: 'local', urls: [lan, loop], expected: loop, why: 'a local preview prefers loopback' },
    { scope: 'local', urls: [lan, 'http://10.0.0.5:8000/'], expected: lan, why: 'no loopback: the first' },
    { scope: 'lan', urls: [], expected: '', why: 'no address at all' },
    { scope: 'local', urls: [], expected: '', why: 'no address at all' },
  ] as const)('$why', ({ scope, urls, expected }) => {
    expect(primaryUrl({ scope, urls: [...urls] })).toBe(expected);
  });
});
