// A minisign key pair and signatures made with node:crypto: Ed25519 over the file's BLAKE2b-512
// digest, and the trusted comment signed beside it, written as minisign's files (Base64-encoded,
// as an update manifest carries them).

import { createHash, generateKeyPairSync, randomBytes, sign as ed25519 } from 'node:crypto';

/** A fresh key: `publicKey` is the Base64 of the public-key file. */
export function newKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = randomBytes(8);
  const line = Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64');
  const file = `untrusted comment: minisign public key ${Buffer.from(keyId).reverse().toString('hex').toUpperCase()}\n${line}\n`;
  return { publicKey: Buffer.from(file).toString('base64'), privateKey, keyId };
}

// The processor as the release file names give it: the update server's and Debian's.
const ARCH = process.arch === 'arm64' ? 'aarch64' : 'x86_64';
const DEB_ARCH = process.arch === 'arm64' ? 'arm64' : 'amd64';

/** The trusted comment of a release's program archive of `version`. */
export function archiveComment(version) {
  return `timestamp:1\tfile:quorvane-${version}-linux-${ARCH}.zip\tversion:${version}`;
}

/** The trusted comment of a release's Debian package of `version`. */
export function debComment(version) {
  return `timestamp:1\tfile:quorvane_${version}_${DEB_ARCH}.deb\tversion:${version}`;
}

/** The Base64 of the signature file of `bytes`, whose trusted comment is `trusted`. */
export function sign(keys, bytes, trusted) {
  const digest = createHash('blake2b512').update(bytes).digest();
  const signature = ed25519(null, digest, keys.privateKey);
  const global = ed25519(null, Buffer.concat([signature, Buffer.from(trusted)]), keys.privateKey);
  const file =
    'untrusted comment: signature from minisign secret key\n' +
    `${Buffer.concat([Buffer.from('ED'), keys.keyId, signature]).toString('base64')}\n` +
    `trusted comment: ${trusted}\n${global.toString('base64')}\n`;
  return Buffer.from(file).toString('base64');
}
