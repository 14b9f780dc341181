// SPDX-License-Identifier: MIT
// The module's model file read in JavaScript, for the three.js page the page benchmark drives: the
// same checks and the same records as the module's loader (assets/modelUtil.cpp), so that both
// pages draw the very same mesh from the very same file. Little-endian throughout: a 40-byte
// header (the magic, the version), a 20-byte table of contents at 40 (the block header size and
// the four blocks' offsets), and four blocks, each a header of up to 20 bytes (data size, GL
// type, a reserved word, components, items) and its data right behind it.

const kMagic = "TolvaOpenGLDemoModelZEPHYR01";
const kHeaderSize = 40;
const kContentsSize = 20;
const kFullBlockHeader = 20;

const GL = { BYTE: 0x1400, UNSIGNED_BYTE: 0x1401, SHORT: 0x1402, UNSIGNED_SHORT: 0x1403, UNSIGNED_INT: 0x1405, FLOAT: 0x1406 };
const arrayTypes = new Map([
  [GL.BYTE, Int8Array],
  [GL.UNSIGNED_BYTE, Uint8Array],
  [GL.SHORT, Int16Array],
  [GL.UNSIGNED_SHORT, Uint16Array],
  [GL.UNSIGNED_INT, Uint32Array],
  [GL.FLOAT, Float32Array],
]);

function refuse(why) {
  throw new Error(`model file: ${why}`);
}

// One block at `offset`: its header fields (those beyond `headerSize` bytes read as 0) and its
// data bytes.
function readBlock(bytes, view, offset, headerSize, name) {
  if (offset > bytes.length || bytes.length - offset < headerSize) refuse(`the ${name} block's header lies past the end`);
  const field = (at) => (at + 4 <= headerSize ? view.getUint32(offset + at, true) : 0);
  const dataSize = field(0) | 0;
  const start = offset + headerSize;
  if (dataSize < 0 || bytes.length - start < dataSize) refuse(`the ${name} block's data run past the end`);
  return {
    dataType: field(4),
    componentCount: field(12),
    itemCount: field(16),
    data: bytes.slice(start, start + dataSize), // a copy: aligned for any typed array
  };
}

function typedArray(block, name) {
  const ArrayType = arrayTypes.get(block.dataType);
  if (ArrayType === undefined) refuse(`the ${name} block's GL type 0x${block.dataType.toString(16)} is not one this reader knows`);
  if (block.data.byteLength % ArrayType.BYTES_PER_ELEMENT !== 0) refuse(`the ${name} block's size is not a whole number of values`);
  return new ArrayType(block.data.buffer, 0, block.data.byteLength / ArrayType.BYTES_PER_ELEMENT);
}

// Reads the file's bytes (a Uint8Array) into { positions, texcoords, normals: { array, size },
// elements: Uint16Array or Uint8Array, vertexCount }, or throws saying why the module's loader
// would refuse it. 32-bit indices are narrowed to 16 bits, as the loader does.
export function readModel(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < kHeaderSize + kContentsSize) refuse("shorter than its header and table of contents");
  const magic = String.fromCharCode(...bytes.subarray(0, kMagic.length));
  if (magic !== kMagic || bytes[kMagic.length] !== 0) refuse("not a model file (its magic differs)");
  const major = view.getUint32(32, true);
  const minor = view.getUint32(36, true);
  if (major !== 0 && minor !== 1) refuse(`version ${major}.${minor} is not read`);
  const headerSize = view.getUint32(40, true);
  if (headerSize > kFullBlockHeader) refuse(`block headers of ${headerSize} bytes`);
  const offsets = [44, 48, 52, 56].map((at) => view.getUint32(at, true));
  const [element, position, texcoord, normal] = ["element", "position", "texcoord", "normal"].map((name, i) =>
    readBlock(bytes, view, offsets[i], headerSize, name),
  );
  const vertexCount = position.itemCount;
  for (const [block, name] of [[texcoord, "texcoord"], [normal, "normal"]]) {
    if (block.itemCount !== vertexCount) refuse(`${block.itemCount} ${name}s for ${vertexCount} vertices`);
  }
  let elements = typedArray(element, "element");
  if (element.dataType === GL.UNSIGNED_INT) {
    if (elements.length < element.itemCount) refuse("fewer indices than the element block counts");
    const narrow = new Uint16Array(element.itemCount);
    for (let i = 0; i < narrow.length; ++i) {
      if (elements[i] >= 0xffff) refuse(`index ${elements[i]} does not fit in 16 bits`);
      narrow[i] = elements[i];
    }
    elements = narrow;
  }
  const attribute = (block, name) => ({ array: typedArray(block, name), size: block.componentCount });
  return {
    vertexCount,
    elements: elements.subarray(0, element.itemCount),
    positions: attribute(position, "position"),
    texcoords: attribute(texcoord, "texcoord"),
    normals: attribute(normal, "normal"),
  };
}
