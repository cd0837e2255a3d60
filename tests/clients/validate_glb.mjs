// Runs the Khronos glTF validator on every .glb named on the command line:
// no file may have an error; warnings, infos and hints are listed.
//     node validate_glb.mjs FILE.glb...
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import validator from 'gltf-validator';

const severities = ['error', 'warning', 'info', 'hint'];
let failed = 0;
for (const path of process.argv.slice(2)) {
  const report = await validator.validateBytes(new Uint8Array(readFileSync(path)), {
    uri: basename(path),
    maxIssues: 0,
    // Everything the file needs is inside it.
    externalResourceFunction: (uri) => Promise.reject(new Error(`${path} asks for ${uri}`)),
  });
  const { numErrors, numWarnings, numInfos, numHints, messages } = report.issues;
  console.log(`${basename(path)}: ${numErrors} errors, ${numWarnings} warnings, ${numInfos} infos, ${numHints} hints`);
  for (const message of messages) {
    console.log(`  ${severities[message.severity]} ${message.code} ${message.pointer ?? ''}: ${message.message}`);
  }
  if (numErrors !== 0) failed++;
}
if (failed) {
  console.error(`gltf-validator found errors in ${failed} files`);
  process.exit(1);
}
