<?php

namespace Quorvane\InternalLinker\Models;

use Illuminate\Database\Eloquent\Model;
use Illuminate\Database\Eloquent\Relations\BelongsTo;
use Illuminate\Database\Eloquent\Relations\BelongsToMany;

class Cluster extends Model
{
    protected $table = 'qv_clusters';

    protected $fillable = ['name', 'slug', 'description', 'pillar_post_id'];

    public function posts(): BelongsToMany
    {
        return $this->belongsToMany((string) config('quorvane.post_model'), 'cluster_post', 'cluster_id', 'post_id')
            ->withTimestamps();
    }

    public function pillar(): BelongsTo
    {
        return $this->belongsTo((string) config('quorvane.post_model'), 'pillar_post_id');
    }
}
