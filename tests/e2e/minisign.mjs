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

/** The Base64 of the signature file of `bytes`. */
export function sign(keys, bytes) {
  const digest = createHash('blake2b512').update(bytes).digest();
  const signature = ed25519(null, digest, keys.privateKey);
  const trusted = 'timestamp:1 file:quorvane';
  const global = ed25519(null, Buffer.concat([signature, Buffer.from(trusted)]), keys.privateKey);
  const file =
    'untrusted comment: signature from minisign secret key\n' +
    `${Buffer.concat([Buffer.from('ED'), keys.keyId, signature]).toString('base64')}\n` +
    `trusted comment: ${trusted}\n${global.toString('base64')}\n`;
  return Buffer.from(file).toString('base64');
}
