<?php

namespace Quorvane\InternalLinker\Concerns;

use Illuminate\Database\Eloquent\Relations\BelongsToMany;
use Quorvane\InternalLinker\Models\Cluster;

trait HasClusters
{
    public function clusters(): BelongsToMany
    {
        return $this->belongsToMany(Cluster::class, 'cluster_post', 'post_id', 'cluster_id')->withTimestamps();
    }

    public function getPrimaryCluster(): ?Cluster
    {
        return $this->clusters()->first();
    }

    public function getFocusKeyword(): ?string
    {
        $value = $this->getAttribute('focus_keyword');
        return $value === null ? null : (string) $value;
    }

    /** @return string[] */
    public function getSecondaryKeywords(): array
    {
        $value = $this->getAttribute('secondary_keywords');
        if (is_string($value)) {
            $value = json_decode($value, true);
            return (is_array($value) && array_is_list($value)) ? $value : [];
        }
        return is_array($value) ? array_values($value) : [];
    }
}
